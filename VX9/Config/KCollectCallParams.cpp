#include "VX9/Config/KCollectCallParams.h"

#include "ROzozi/KConfigLoad.h"

void operator>>(YAML::Node const& node, KCollectCallParams& params) {
    using config::Load;
    using D = KCollectCallParams::def;
    Load(node, "AutoBlock", params.AutoBlock, false, false);
    Load(node, "BlockResponse", params.BlockResponse, "", false);
    Load(node, "DropCallAnalyzer", params.DropCallAnalyzer, false, false);
    Load(node, "AutoDoubleAnswer", params.AutoDoubleAnswer, false, false);
    Load(node, "DoubleAnswerDelay", params.DoubleAnswerDelay, D::DoubleAnswerDelay, false);
}
