// The modem dialects: the command lists each step takes from the model of
// the modem type, the model recognition and the parsers of the reports.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gsm/KGsmModem.h"
#include "gsm/KModemMotorola.h"
#include "gsm/KModemTelit.h"
#include "gsm/KModemUblox.h"

namespace {

struct Command {
    std::string text;
    ModemResponseHandler handler;
    ModemState state;
    ATCommandPriority priority;
    uint32_t timeout;
    bool operator==(const Command&) const = default;
};

std::vector<Command> List(const KATCommandQueue& list) {
    KATCommandQueue copy(list);
    std::vector<Command> commands;
    while (!copy.IsEmpty()) {
        const ATFifoElement& e = copy.Pop();
        commands.push_back({e.command, e.handler, e.modemState, e.priority, e.timeout});
    }
    return commands;
}

std::vector<std::string> Texts(const KATCommandQueue& list) {
    std::vector<std::string> texts;
    for (const Command& c : List(list))
        texts.push_back(c.text);
    return texts;
}

constexpr ModemResponseHandler Generic = &KGsmModem::GenericHandler;
constexpr ModemResponseHandler Init = &KGsmModem::InitHandler;

using Models = std::vector<std::unique_ptr<KModemModel>>;
Models AllModels() {
    Models models;
    models.push_back(std::make_unique<KModemModel>());
    models.push_back(std::make_unique<KModemG24>());
    models.push_back(std::make_unique<KModemG30>());
    models.push_back(std::make_unique<KModemLeon>());
    models.push_back(std::make_unique<KModemLisa>());
    models.push_back(std::make_unique<KModemTelitHE910>());
    models.push_back(std::make_unique<KModemTelitGE910>());
    return models;
}

// The first model (in key order) that recognises the line, as the modem asks.
ModemDevice Discover(Models& models, const std::string& line, std::string* name) {
    KATEventParser parser(line);
    for (auto& model : models) {
        if (const ModemDevice device = model->DiscoverModel(parser)) {
            *name = model->ModelName();
            return device;
        }
    }
    return mdGeneric;
}

TEST(KModemModelTest, RecognisesEachModemType) {
    struct Case {
        const char* line;
        ModemDevice device;
        const char* name;
    } cases[] = {
        {"+CGMM: \"GSM900\",\"GSM1800\",\"GSM1900\",\"MODEL=G24\"", mdG24,
         "GSM900,GSM1800,GSM1900,MODEL=G24"},
        {"+CGMM: \"GSM900\",\"MODEL=G30-XY\"", mdG30, "GSM900,MODEL=G30-XY"},
        {"+CGMM: HE910-D", mdHE910, "HE910-D"},
        {"+CGMM: GE910-QUAD", mdGE910, "GE910-QUAD"},
        {"+CGMM: LISA-U200", mdLisa, "LISA-U200"},
        {"+CGMM: LEON-G100", mdLeon, "LEON-G100"},
        {"+CGMM: MC55i", mdGeneric, ""},
        {"+CGMM: X,HE910", mdGeneric, ""},  // the Telit rule looks at parameter 0 only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Models models = AllModels();
        std::string name;
        EXPECT_EQ(Discover(models, c.line, &name), c.device);
        EXPECT_EQ(name, c.name);
    }
}

TEST(KModemModelTest, BaseListsAndHelpers) {
    KModemModel model;
    EXPECT_EQ(List(model.RetrieveModemInfo(true)),
              (std::vector<Command>{{"AT+CGMM", Generic, mdsGetCGMN, acpNormal, 5000},
                                    {"AT+GMI", Generic, mdsGetGMI, acpNormal, 5000},
                                    {"AT+CGSN", Generic, mdsGetCGSN, acpNormal, 5000},
                                    {"AT+CGMR", Init, mdsQueryModemGPIOs, acpNormal, 5000}}));
    EXPECT_EQ(List(model.RetrieveModemInfo(false)).back().state, mdsInitModem);
    // A second list operation returns only its own commands.
    EXPECT_EQ(Texts(model.DisableEcho()), std::vector<std::string>{"ATE0"});
    EXPECT_EQ(Texts(model.ConfigureSmsIndication()),
              (std::vector<std::string>{"AT+CNMI=2,1,2,2,0", "AT+CSDH=1"}));
    EXPECT_EQ(List(model.RetrieveIMSI()),
              (std::vector<Command>{{"AT+CIMI", Init, mdsInitChannel, acpNormal, 30000}}));
    EXPECT_EQ(List(model.RequestSignalStrength(&KGsmModem::CheckCallHandler)),
              (std::vector<Command>{{"AT+CSQ", &KGsmModem::CheckCallHandler, mdsReady, acpNormal,
                                     2000}}));
    EXPECT_EQ(Texts(model.EraseCurrentSms(7)), std::vector<std::string>{"AT+CMGD=7"});
    EXPECT_EQ(Texts(model.SendDtmf('5')), std::vector<std::string>{"AT+VTS=5"});
    EXPECT_TRUE(model.QueryModemGPIOs().IsEmpty());
    EXPECT_TRUE(model.FlipSimCardGPIO(false, 1).IsEmpty());
    for (auto [tenths, text] : {std::pair{0u, "AT+VTD=1"}, {3u, "AT+VTD=3"}, {12u, "AT+VTD=5"}})
        EXPECT_EQ(Texts(model.ConfigureToneDuration(tenths)), std::vector<std::string>{text});
}

TEST(KModemModelTest, DialCommandsAreHighPriority) {
    KModemModel model;
    EXPECT_EQ(List(model.MakeCall("5551234", true)),
              (std::vector<Command>{{"AT+CLIR=1;D5551234;", &KGsmModem::MakeCallHandler,
                                     mdsReady, acpHigh, 180000}}));
    EXPECT_EQ(Texts(model.MakeCall("5551234", false)),
              std::vector<std::string>{"AT+CLIR=2;D5551234;"});
    KModemG30 g30;
    EXPECT_EQ(List(g30.MakeCall("5551234", true)),
              (std::vector<Command>{
                  {"AT+CLIR=1", Generic, mdsReady, acpHigh, 30000},
                  {"ATD5551234;", &KGsmModem::MakeCallHandler, mdsReady, acpHigh, 180000}}));
}

TEST(KModemModelTest, RegistrationParsers) {
    struct Case {
        const char* line;
        KRegistryResult twoG, threeG;
    } cases[] = {
        {"+CREG: 1", {false, 1}, {false, 1}},
        {"+CREG: 0,1", {true, 1}, {true, 1}},
        {"+CREG: 2,10,20", {false, 2}, {false, 2}},
        {"+CREG: 2,5,10,20", {true, 5}, {false, 2}},
        {"+CREG: 2,5,10,20,7", {false, 2}, {true, 5}},
    };
    KModemTelitHE910 he910;
    KModemTelitGE910 ge910;
    KModemLisa lisa;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        KATEventParser parser(c.line);
        auto same = [](KRegistryResult a, KRegistryResult b) {
            return a.hasMode == b.hasMode && a.status == b.status;
        };
        EXPECT_TRUE(same(KModemModel::CREGParser2G(parser), c.twoG));
        EXPECT_TRUE(same(ge910.CREGParser(parser), c.twoG));
        EXPECT_TRUE(same(he910.CREGParser(parser), c.threeG));
        EXPECT_TRUE(same(lisa.CREGParser(parser), c.threeG));
    }
}

TEST(KModemModelTest, IndicatorParsers) {
    KATEventParser parser("+CIND: 5,0,3,0,2,0,0,1");
    KModemModel base;
    const KIndicatorResult b = base.CINDParser(parser);
    EXPECT_EQ(b.newMessage, 2);
    EXPECT_TRUE(b.storageFull);
    KModemG24 g24;
    const KIndicatorResult g = g24.CINDParser(parser);
    EXPECT_EQ(g.newMessage, 3);
    EXPECT_FALSE(g.storageFull);
}

struct CallCase {
    const char* line;
    ModemCallState current;
    ModemCallState state;
    bool waiting;
    bool ended;
};

void ExpectCallEvents(KModemModel& model, std::initializer_list<CallCase> cases) {
    for (const CallCase& c : cases) {
        SCOPED_TRACE(c.line);
        KATEventParser parser(c.line);
        const KCallEventResult r = model.HandleCallEvent(parser, c.current);
        EXPECT_EQ(r.state, c.state);
        EXPECT_EQ(r.waitingCall, c.waiting);
        EXPECT_EQ(r.endedWhileCalling, c.ended);
    }
}

TEST(KModemModelTest, CallStatusReports) {
    KModemG24 g24;
    ExpectCallEvents(g24, {{"+MCST: 1", mcsCalling, mcsIdle, false, true},
                           {"+MCST: 1", mcsSingleActive, mcsIdle, false, false},
                           {"+MCST: 1", mcsIdle, mcsInvalidState, false, false},
                           {"+MCST: 2", mcsIdle, mcsWaiting, false, false},
                           {"+MCST: 3", mcsCalling, mcsSingleActive, false, false},
                           {"+MCST: 10", mcsSingleActive, mcsInvalidState, true, false},
                           {"+MCST: 64", mcsIdle, mcsCalling, false, false},
                           {"+MCST: 17", mcsIdle, mcsInvalidState, false, false},
                           {"+MCST:", mcsCalling, mcsInvalidState, false, false}});
    KModemTelitHE910 telit;
    ExpectCallEvents(telit, {{"#ECAM: 0,6", mcsIdle, mcsWaiting, false, false},
                             {"#ECAM: 1,6", mcsIdle, mcsInvalidState, false, false},
                             {"#ECAM: 2,5", mcsSingleActive, mcsInvalidState, true, false},
                             {"#ECAM: 0,0", mcsSingleActive, mcsIdle, false, false},
                             {"#ECAM: 0,0", mcsIdle, mcsInvalidState, false, false},
                             {"#ECAM: 0,1", mcsIdle, mcsCalling, false, false},
                             {"#ECAM: 0,3", mcsCalling, mcsSingleActive, false, false},
                             {"#ECAM: 0", mcsCalling, mcsInvalidState, false, false}});
    KModemLeon leon;
    ExpectCallEvents(leon, {{"+UCALLSTAT: 1,6", mcsIdle, mcsIdle, false, false},
                            {"+UCALLSTAT: 1,0", mcsCalling, mcsSingleActive, false, false},
                            {"+UCALLSTAT: 1,1", mcsCalling, mcsInvalidState, false, false},
                            {"+UCALLSTAT: 1,3", mcsIdle, mcsCalling, false, false},
                            {"+UCALLSTAT: 1,4", mcsIdle, mcsWaiting, false, false},
                            {"+UCALLSTAT: 2,5", mcsSingleActive, mcsInvalidState, true, false},
                            {"+UCALLSTAT: 0,6", mcsSingleActive, mcsInvalidState, false, false}});
}

TEST(KModemModelTest, MotorolaSimSlotPatterns) {
    KModemG24 g24;
    const char* const table[4][4] = {
        {"AT+MIOC=01111111,00001000", "AT+MIOC=01111111,01110000",
         "AT+MIOD=01111111,0,00001000", "AT+MIOD=01111111,0,01110000"},
        {"AT+MIOC=01111111,00010100", "AT+MIOC=01111111,01101001",
         "AT+MIOD=01111111,0,00010100", "AT+MIOD=01111111,0,01101001"},
        {"AT+MIOC=01111111,00100010", "AT+MIOC=01111111,01011010",
         "AT+MIOD=01111111,0,00100010", "AT+MIOD=01111111,0,01011010"},
        {"AT+MIOC=01111111,01000110", "AT+MIOC=01111111,00111011",
         "AT+MIOD=01111111,0,01000110", "AT+MIOD=01111111,0,00111011"}};
    for (int sim = 0; sim < 4; ++sim) {
        SCOPED_TRACE(sim);
        EXPECT_EQ(Texts(g24.GPIOCallBack(true, sim)), std::vector<std::string>{table[sim][0]});
        EXPECT_EQ(Texts(g24.GPIOCallBack(false, sim)), std::vector<std::string>{table[sim][1]});
        int slot = sim;
        EXPECT_EQ(List(g24.OnGPIOEvent(true, slot, "x")),
                  (std::vector<Command>{{table[sim][2], Init, mdsInitModem, acpNormal, 5000}}));
        EXPECT_EQ(Texts(g24.OnGPIOEvent(false, slot, "x")),
                  std::vector<std::string>{table[sim][3]});
        EXPECT_EQ(slot, sim);
        EXPECT_EQ(Texts(g24.FlipSimCardGPIO(false, sim)),
                  std::vector<std::string>{"AT+MIOC=01111111,01111100"});
        EXPECT_EQ(Texts(g24.FlipSimCardGPIO(true, sim)),
                  std::vector<std::string>{"AT+MIOC=01111111,00000001"});
    }
    // The G30 reads the slot from the +MIOC report first.
    KModemG30 g30;
    int slot = 0;
    EXPECT_EQ(Texts(g30.OnGPIOEvent(false, slot, "01111011")),
              std::vector<std::string>{"AT+MIOD=01111111,0,00111011"});
    EXPECT_EQ(slot, 3);
    EXPECT_EQ(Texts(g30.OnGPIOEvent(true, slot, "011")).front(), "AT+MIOD=01111111,0,00100010");
    EXPECT_EQ(slot, 2);
    g30.OnGPIOEvent(true, slot, nullptr);
    EXPECT_EQ(slot, 0);
}

TEST(KModemModelTest, TelitAndUbloxSimSlots) {
    KModemTelitHE910 telit;
    EXPECT_EQ(Texts(telit.FlipSimCardGPIO(false, 1)), std::vector<std::string>{"AT#GPIO=2,0,1"});
    EXPECT_EQ(Texts(telit.GPIOCallBack(false, 1)), std::vector<std::string>{"AT#GPIO=3,1,1"});
    EXPECT_EQ(Texts(telit.FlipSimCardGPIO(false, 0)), std::vector<std::string>{"AT#GPIO=3,0,1"});
    EXPECT_EQ(Texts(telit.EnableSimCardGPIO(0)), std::vector<std::string>{"AT#GPIO=2,1,1"});
    EXPECT_EQ(List(telit.QueryModemGPIOs()),
              (std::vector<Command>{
                  {"AT#GPIO=2,1,1;#GPIO=3,0,1", Init, mdsInitModem, acpNormal, 30000}}));

    KModemLisa lisa;
    const char* const slots[] = {"AT+UGPIOW=21,1;+UGPIOW=23,0", "AT+UGPIOW=21,0;+UGPIOW=23,1",
                                 "AT+UGPIOW=21,1;+UGPIOW=23,1"};
    for (int sim = 0; sim < 3; ++sim) {
        const std::vector<Command> flip = List(lisa.FlipSimCardGPIO(false, sim));
        ASSERT_EQ(flip.size(), 5u);
        EXPECT_EQ(flip[0].text, "AT+CFUN=0");
        EXPECT_EQ(flip[1].text, slots[sim]);
        EXPECT_EQ(flip[4], (Command{"AT+UGPIOW=20,0", &KGsmModem::ModemSimCardResetHandler,
                                    mdsReady, acpNormal, 5000}));
    }
    EXPECT_TRUE(lisa.CheckGPIOIndex(58));
    EXPECT_FALSE(lisa.CheckGPIOIndex(24));
    KModemLeon leon;
    EXPECT_TRUE(leon.CheckGPIOIndex(18));
    EXPECT_FALSE(leon.CheckGPIOIndex(24));
    EXPECT_EQ(List(leon.QueryModemGPIOs()).back(),
              (Command{"AT+UGPIOR=24;+UGPIOR=18", Generic, mdsInitModem, acpNormal, 5000}));
}

TEST(KModemModelTest, AudioSetUps) {
    KModemG24 g24;
    EXPECT_EQ(Texts(g24.ConfigureAudio()),
              (std::vector<std::string>{"AT+MADIGITAL=1", "AT+MPCMC=1", "AT+CRTT=8,0",
                                        "AT+CKPD=e"}));
    KModemG30 g30;
    EXPECT_EQ(g30.ConfigureAudio().Size(), 3u);
    g30.UpdateAudioFix("G30_G_00.02.0CD");
    std::vector<std::string> mode1 = Texts(g30.ConfigureAudio());
    ASSERT_EQ(mode1.size(), 7u);
    EXPECT_EQ(mode1[3], "AT+MMICG=3");
    EXPECT_EQ(mode1[4], "AT+CLVL=2");
    EXPECT_EQ(List(g30.ConfigureAudio())[5].handler, &KGsmModem::AudioMAHFWorkaroundHandler);
    g30.UpdateAudioFix("G30_G_00.02.38R");
    std::vector<std::string> mode2 = Texts(g30.ConfigureAudio());
    EXPECT_EQ(mode2[3], "AT+MMICG=0");
    EXPECT_EQ(mode2[4], "AT+CLVL=1");
    g30.UpdateAudioFix("G30_G_00.02.0CDX");
    EXPECT_EQ(g30.AudioFixMode(), 0);
    KModemTelitHE910 he910;
    KModemTelitGE910 ge910;
    EXPECT_EQ(he910.ConfigureAudio().Size(), 3u);
    EXPECT_EQ(Texts(ge910.ConfigureAudio()),
              (std::vector<std::string>{"AT#DVI=1,1,1", "AT#DVIEXT=0,0,0,0,1"}));
    KModemLeon leon;
    EXPECT_EQ(Texts(leon.ConfigureAudio()),
              (std::vector<std::string>{"AT+USPM=0,0,0,0", "AT+UI2S=0,1,1", "AT+USPM=2,4,0,0"}));
}

TEST(KModemModelTest, SmsStorageAndDecisions) {
    KModemLisa lisa;
    lisa.CheckSmsStorageZero("0");
    EXPECT_TRUE(lisa.SmsOnStorageZero());
    EXPECT_EQ(Texts(lisa.CheckSmsStorageZero()), std::vector<std::string>{"AT+CMGR=0"});
    EXPECT_TRUE(lisa.CheckSmsStorageZero().IsEmpty());
    lisa.CheckSmsStorageZero("3");
    EXPECT_FALSE(lisa.SmsOnStorageZero());
    EXPECT_EQ(lisa.AdjustCEERParam(1), 0);
    EXPECT_EQ(lisa.AdjustCEERParam(2), 1);
    EXPECT_TRUE(lisa.EraseCurrentSms(4).IsEmpty());
    EXPECT_TRUE(lisa.IgnoreCREGSearching(true));
    EXPECT_FALSE(lisa.IgnoreCREGSearching(false));
    KModemLeon leon;
    EXPECT_EQ(leon.AdjustCEERParam(2), 0);
    EXPECT_EQ(Texts(leon.EraseCurrentSms(4)), std::vector<std::string>{"AT+CMGD=4"});
    KModemTelitGE910 telit;
    EXPECT_TRUE(telit.EraseCurrentSms(4).IsEmpty());
    EXPECT_TRUE(telit.HasSimDetection());
    EXPECT_TRUE(telit.NeedRecursiveDataRecovery());
    EXPECT_EQ(List(telit.RetrieveIMSI()).front().state, mdsGetCIMI);

    KModemG30 g30;
    KATEventParser cmti("+CMTI: \"SM\",5");
    EXPECT_TRUE(g30.DelayOnSmsArrive(cmti, true));
    EXPECT_EQ(g30.PendingSmsLine(), "+CMTI: SM,5");
    EXPECT_FALSE(g30.DelayOnSmsArrive(cmti, false));
    EXPECT_FALSE(g30.CheckSMSLengthParam(0));
    EXPECT_TRUE(g30.SMSErasingWorkaround(true));
    KModemG24 g24;
    EXPECT_TRUE(g24.HasDoubleOKOnATD());
    EXPECT_TRUE(g24.CallWaitingWorkaround());
    EXPECT_EQ(Texts(g24.SendDtmf('#')), std::vector<std::string>{"AT+VTS=\"#\""});
    EXPECT_EQ(List(g24.RetrieveICCID()).front().handler, &KGsmModem::ICCIDHandler);
}

}  // namespace
