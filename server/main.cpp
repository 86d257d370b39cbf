// vx9server: the API server that hosts the main library for client processes.
#include "server/Service.h"

int main(int argc, char** argv) { return vx9server::Main(argc, argv); }
