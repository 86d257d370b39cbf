// boardctl: the administrator's command-line tool; one command per run.

#include "Tools/boardctl/KGlobals.h"

int main(int argc, char* argv[]) {
    return boardctl::RunBoardCtl(argc, argv);
}
