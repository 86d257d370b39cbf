#include "VX9/Media/KFaxCommands.h"

#include <array>

#include "ROzozi/KBaseException.h"
#include "VX9/Channels/KMixerChannel.h"
#include "VX9/KDevice.h"

namespace {

using Handler = int (*)(KChannel& channel, const rozozi::kstring& text);
struct Binding {
    int32_t code;
    const char* name;
    Handler handler;
};

int StartFaxTx(KChannel& channel, const rozozi::kstring& text) {
    return channel.StartFaxTx(text);
}
int StopFaxTx(KChannel& channel, const rozozi::kstring&) {
    return channel.StopFaxTx();
}
int AddFaxFile(KChannel& channel, const rozozi::kstring& text) {
    return channel.AddFaxFile(text);
}
// Page breaks are not offered by the media server.
int AddFaxPageBreak(KChannel&, const rozozi::kstring&) {
    return ksNotAvailable;
}
int StartFaxRx(KChannel& channel, const rozozi::kstring& text) {
    return channel.StartFaxRx(text);
}
int StopFaxRx(KChannel& channel, const rozozi::kstring&) {
    return channel.StopFaxRx();
}

constexpr std::array<Binding, 6> Bindings{{
    {KFaxCommands::kfcStartFaxTx, "CM_START_FAX_TX", &StartFaxTx},
    {KFaxCommands::kfcStopFaxTx, "CM_STOP_FAX_TX", &StopFaxTx},
    {KFaxCommands::kfcAddFaxFile, "CM_ADD_FAX_FILE", &AddFaxFile},
    {KFaxCommands::kfcAddFaxPageBreak, "CM_ADD_FAX_PAGE_BREAK", &AddFaxPageBreak},
    {KFaxCommands::kfcStartFaxRx, "CM_START_FAX_RX", &StartFaxRx},
    {KFaxCommands::kfcStopFaxRx, "CM_STOP_FAX_RX", &StopFaxRx},
}};

const Binding* Find(int32_t code) {
    for (const Binding& binding : Bindings)
        if (binding.code == code)
            return &binding;
    return nullptr;
}

}  // namespace

const char* KFaxCommands::NameOf(int32_t code) {
    const Binding* binding = Find(code);
    return binding ? binding->name : "UNKNOWN";
}

int KFaxCommands::Execute(KDevice& device, const VX9_COMMAND& command) {
    KChannelRef channel = device.GetChannelList().GetChannel(static_cast<uint32_t>(command.Object));
    const Binding* binding = Find(command.Code);
    if (!binding)
        throw KNotImplementedException("Function %s not implemented", "CmdFax");
    const rozozi::kstring text(command.Params ? static_cast<const char*>(command.Params) : "");
    return binding->handler(*channel, text);
}
