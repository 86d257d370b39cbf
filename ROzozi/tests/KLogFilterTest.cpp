#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "ROzozi/DQ7/Basics/KSerializer.h"
#include "ROzozi/KBaseException.h"
#include "ROzozi/KLogFilter.h"
#include "ROzozi/KRemoteLogSpecs.h"
#include "tests/support/KTestEnvironment.h"

namespace {

using rozozi::test::KTestEnvironment;

void WriteKlog(const std::string& content) {
    KTestEnvironment::Get().WriteKlogCfg(content);
}

class KLogFilterTest : public ::testing::Test {
protected:
    void Load(const std::string& klog) {
        WriteKlog(klog);
        filter.LoadConfig();
    }
    bool Trace(KLogSource source, unsigned options) const {
        return filter.IsActive(klTrace, source, options);
    }
    KLogFilter filter;
};

int sCallbackCalls = 0;
bool sCallbackRemote = true;

}  // namespace

TEST_F(KLogFilterTest, ConstructedFilterLetsEveryTracePass) {
    for (int s = 0; s < MaxSources; ++s) {
        auto source = static_cast<KLogSource>(s);
        EXPECT_TRUE(Trace(source, 1)) << s;
        EXPECT_TRUE(Trace(source, KLogAllOptions)) << s;
        EXPECT_FALSE(Trace(source, 0)) << s;
    }
    EXPECT_EQ(filter.MaxLogSize(), 104857600u);
    EXPECT_EQ(filter.MaxTotalLogSize(), 10737418240u);
}

TEST_F(KLogFilterTest, MissingKlogCfgRaisesAndKeepsTheDefaults) {
    std::filesystem::remove(KTestEnvironment::Get().WorkDir() + "/config/klog.cfg");
    try {
        filter.LoadConfig();
        FAIL() << "no exception";
    } catch (const KBaseException& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Config file not found(config[" + KLogFilter::GetConfigFileName() + "])");
    }
    EXPECT_TRUE(Trace(klsSS7, klSS7ISUPMessages));
    EXPECT_EQ(filter.MaxLogSize(), KLOG_DEFAULT_MAX_FILE_SIZE);
    EXPECT_EQ(filter.MaxTotalLogSize(), KLOG_DEFAULT_MAX_TOTAL_LOG_SIZE);
    EXPECT_EQ(rozozi::KRemoteLogSpecs::Instance().GetRemoteLogPort(), 14110);
    EXPECT_EQ(rozozi::KRemoteLogSpecs::Instance().GetRemoteLogHost(), "");
}

TEST_F(KLogFilterTest, ConfigFileLiesInTheWorkDirectoryConfigFolder) {
    // The work directory ends in '/', and the path keeps both separators.
    EXPECT_EQ(KLogFilter::GetConfigFileName(),
              KTestEnvironment::Get().WorkDir() + "//config/klog.cfg");
}

TEST_F(KLogFilterTest, SS7SectionEnablesMtp2AndSilencesIsup) {
    for (bool full : {false, true}) {
        Load(std::string(full ? "[KLogger]\nFullLog=true\n" : "") +
             "[SS7]\nValue=true\nMTP2States=true\nISUPMessages=never\n");
        EXPECT_EQ(filter.IsFullLog(), full);
        EXPECT_TRUE(Trace(klsSS7, klSS7MTP2States)) << full;
        EXPECT_FALSE(Trace(klsSS7, klSS7ISUPMessages)) << full;
        EXPECT_FALSE(Trace(klsSS7, klSS7MTP3Test)) << full;  // missing keys are never
        EXPECT_FALSE(Trace(klsSS7, klSS7ISUPMessages | klSS7ISUPStates)) << full;
        EXPECT_TRUE(Trace(klsSS7, KLogAllOptions)) << full;
        // Value=true sets every bit; each option key that is not "true"
        // clears its own, the bits past the option table stay.
        EXPECT_EQ(filter.GetOptionMask(klsSS7), ~0x1FEu);
    }
}

TEST_F(KLogFilterTest, ValueAndOptionKeyDecideASingleOptionLogger) {
    struct Case {
        const char* value;
        const char* key;  // null: the key is missing
        bool written;
        bool writtenUnderFullLog;
    };
    const Case cases[] = {
        {"true", "true", true, true},     {"true", "never", false, false},
        {"true", nullptr, false, false},  {"true", "maybe", false, true},
        {"never", "true", false, false},  {"never", "maybe", false, false},
        {"other", "never", false, false}, {"other", nullptr, false, false},
        {"other", "maybe", false, true},  {"other", "true", false, true},
        {"TRUE", "True", true, true},
    };
    for (const Case& c : cases) {
        for (bool full : {false, true}) {
            std::string klog = full ? "[KLogger]\nFullLog=true\n" : "";
            klog += std::string("[R2]\nValue=") + c.value + "\n";
            if (c.key)
                klog += std::string("Signaling=") + c.key + "\n";
            Load(klog);
            EXPECT_EQ(Trace(klsR2, klR2Signaling), full ? c.writtenUnderFullLog : c.written)
                << c.value << "/" << (c.key ? c.key : "(missing)") << " full=" << full;
        }
    }
}

TEST_F(KLogFilterTest, AllOptionsLoggerStopsOnlyOnAFullNeverMask) {
    Load("[KLogger]\nFullLog=true\n[ISDN]\nValue=false\n[R2]\nValue=never\nState=true\n");
    EXPECT_FALSE(Trace(klsISDN, klISDNLapd));
    EXPECT_TRUE(Trace(klsISDN, KLogAllOptions));
    EXPECT_FALSE(Trace(klsR2, KLogAllOptions));
    EXPECT_FALSE(Trace(klsR2, klR2State));
    EXPECT_FALSE(Trace(klsAudio, KLogAllOptions));  // no section
}

TEST_F(KLogFilterTest, SourceWithoutOptionsFollowsItsValue) {
    struct Case {
        const char* value;
        bool written;
        bool writtenUnderFullLog;
    };
    for (const Case& c :
         {Case{"true", true, true}, Case{"never", false, false}, Case{"whatever", false, true}}) {
        for (bool full : {false, true}) {
            Load(std::string(full ? "[KLogger]\nFullLog=true\n" : "") + "[SIP]\nValue=" + c.value +
                 "\n");
            for (unsigned options : {1u, 0x80u, KLogAllOptions})
                EXPECT_EQ(Trace(klsSIP, options), full ? c.writtenUnderFullLog : c.written)
                    << c.value << " full=" << full << " options=" << options;
        }
    }
}

TEST_F(KLogFilterTest, FileWithoutSectionsGivesSizesAndNeverEverywhere) {
    Load("MaxLogFileSize=0x1000\nMaxTotalLogSize=5000\n");
    EXPECT_EQ(filter.MaxLogSize(), 0x1000u);
    EXPECT_EQ(filter.MaxTotalLogSize(), 5000u);
    EXPECT_TRUE(Trace(klsSystem, 1));
    EXPECT_TRUE(Trace(klsSystem, KLogAllOptions));
    for (int s = 1; s < MaxSources; ++s) {
        auto source = static_cast<KLogSource>(s);
        EXPECT_FALSE(Trace(source, KLogAllOptions)) << s;
        EXPECT_EQ(filter.GetNeverMask(source), KLogAllOptions) << s;
        EXPECT_EQ(filter.GetOptionMask(source), 0u) << s;
    }
    // Error to Notice are never filtered.
    for (KLogLevel level : {klError, klWarning, klInfo, klNotice})
        EXPECT_TRUE(filter.IsActive(level, klsSS7, 1)) << level;
}

TEST_F(KLogFilterTest, SizeValuesThatDoNotParseTakeTheDefault) {
    struct Case {
        const char* text;
        uint64_t size;
    };
    for (const Case& c :
         {Case{"@", KLOG_DEFAULT_MAX_FILE_SIZE}, Case{"abc", KLOG_DEFAULT_MAX_FILE_SIZE},
          Case{"12k", 12}, Case{"010", 8}, Case{"20000000000", 20000000000ull}}) {
        Load(std::string("MaxLogFileSize=") + c.text + "\n");
        EXPECT_EQ(filter.MaxLogSize(), c.size) << c.text;
        EXPECT_EQ(filter.MaxTotalLogSize(), KLOG_DEFAULT_MAX_TOTAL_LOG_SIZE) << c.text;
    }
}

TEST_F(KLogFilterTest, BadSectionHeaderSilencesTheSectionsThatMeetIt) {
    // A section that ends before the bad header loads; one that reads up to
    // it (or searches past it) is set to never, and the others go on.
    Load("[VX9]\nValue=true\nFax=true\n[Stun]\nValue=true\n[ISDN] \nValue=true\n");
    EXPECT_TRUE(Trace(klsVX9, klVX9Fax));
    EXPECT_FALSE(Trace(klsVX9, klVX9CallProgress));
    for (KLogSource s : {klsStun, klsISDN, klsKLogger}) {
        EXPECT_EQ(filter.GetNeverMask(s), KLogAllOptions) << s;
        EXPECT_EQ(filter.GetOptionMask(s), 0u) << s;
    }
}

TEST_F(KLogFilterTest, RemoteLogHostLeavesTheFilterToTheServer) {
    sCallbackCalls = 0;
    filter.SetFilterConfigCallback([](bool) { ++sCallbackCalls; });
    Load("RemoteLogHost=127.0.0.1\nRemoteLogPort=14999\nMaxLogFileSize=5\n[SS7]\nValue=never\n");
    EXPECT_TRUE(Trace(klsSS7, 1));
    EXPECT_EQ(filter.MaxLogSize(), KLOG_DEFAULT_MAX_FILE_SIZE);
    EXPECT_EQ(sCallbackCalls, 0);
    auto& remote = rozozi::KRemoteLogSpecs::Instance();
    EXPECT_EQ(remote.GetRemoteLogHost(), "127.0.0.1");
    EXPECT_EQ(remote.GetRemoteLogPort(), 14999);
    EXPECT_FALSE(remote.IsLoadPending());
}

TEST_F(KLogFilterTest, RemoteSettingsCompleteOnlyWithBothKeys) {
    auto& remote = rozozi::KRemoteLogSpecs::Instance();
    struct Step {
        const char* klog;
        const char* host;
        uint16_t port;
        bool pending;
    };
    const Step steps[] = {
        {"RemoteLogPort=70000\n", "", 14110, true},  // does not fit a port
        {"RemoteLogPort=15000\n", "", 15000, true},
        {"RemoteLogPort=abc\nRemoteLogHost=h\n", "", 15000, true},
        {"RemoteLogPort=15001\nRemoteLogHost=\n", "", 15001, false},
        {"RemoteLogPort=15002\nRemoteLogHost=h\n", "", 15001, false},  // loaded once
    };
    for (const Step& s : steps) {
        WriteKlog(s.klog);
        remote.LoadValues();
        EXPECT_EQ(remote.GetRemoteLogHost(), s.host) << s.klog;
        EXPECT_EQ(remote.GetRemoteLogPort(), s.port) << s.klog;
        EXPECT_EQ(remote.IsLoadPending(), s.pending) << s.klog;
    }
}

TEST_F(KLogFilterTest, LocalLoadInvokesTheCallbackAndSurvivesItsExceptions) {
    sCallbackCalls = 0;
    filter.SetFilterConfigCallback([](bool remote) {
        ++sCallbackCalls;
        sCallbackRemote = remote;
    });
    Load("[SS7]\nValue=true\n");
    EXPECT_EQ(sCallbackCalls, 1);
    EXPECT_FALSE(sCallbackRemote);

    filter.SetFilterConfigCallback([](bool) { throw std::runtime_error("bad"); });
    EXPECT_NO_THROW(filter.LoadConfig());
    filter.SetFilterConfigCallback([](bool) { throw 7; });
    EXPECT_NO_THROW(filter.InvokeFilterCallback(true));
}

TEST_F(KLogFilterTest, OverwrittenSourceFollowsOnlyItsForcedMask) {
    Load("[SS7]\nValue=never\n[KLogger]\nFullLog=true\n");
    filter.OverwriteOption(klsSS7, 4);
    EXPECT_TRUE(filter.IsOverwritten(klsSS7));
    EXPECT_TRUE(Trace(klsSS7, 4));
    EXPECT_TRUE(Trace(klsSS7, 4 | 1));
    EXPECT_FALSE(Trace(klsSS7, 1));
    EXPECT_TRUE(Trace(klsSS7, KLogAllOptions));
    // A reload of klog.cfg keeps the forced mask.
    Load("[SS7]\nValue=true\nMTP2States=true\n");
    EXPECT_EQ(filter.GetOptionMask(klsSS7), 4u);
    EXPECT_FALSE(Trace(klsSS7, klSS7MTP2States));
    // A second overwrite keeps the configured mask for the release.
    filter.OverwriteOption(klsSS7, 8);
    filter.ReleaseOverwrittenOption(klsSS7);
    EXPECT_FALSE(filter.IsOverwritten(klsSS7));
    EXPECT_EQ(filter.GetOptionMask(klsSS7), 0u);  // saved before the reload: never
    filter.ReleaseOverwrittenOption(klsSS7);      // not overwritten: nothing
    EXPECT_EQ(filter.GetOptionMask(klsSS7), 0u);
}

TEST_F(KLogFilterTest, ReleaseRestoresTheMaskSavedByTheOverwrite) {
    Load("[SS7]\nValue=true\nMTP2States=true\n");
    filter.OverwriteOption(klsSS7, klSS7ISUPDebug);
    filter.ReleaseOverwrittenOption(klsSS7);
    EXPECT_EQ(filter.GetOptionMask(klsSS7), ~0x1FEu);
    EXPECT_TRUE(Trace(klsSS7, klSS7MTP2States));
}

TEST_F(KLogFilterTest, OverwriteRefusesSystemAndValuesOutside) {
    for (int s : {0, static_cast<int>(MaxSources), -1, 40}) {
        filter.OverwriteOption(static_cast<KLogSource>(s), 0);
        if (s >= 0 && s < MaxSources) {
            EXPECT_FALSE(filter.IsOverwritten(static_cast<KLogSource>(s)));
        }
    }
    EXPECT_TRUE(Trace(klsSystem, 1));
}

TEST_F(KLogFilterTest, InvalidRequestsAndFacades) {
    EXPECT_TRUE(filter.IsActive(static_cast<KLogLevel>(5), klsSS7, 0));
    EXPECT_TRUE(filter.IsActive(klTrace, static_cast<KLogSource>(40), 0));
    EXPECT_FALSE(filter.IsOptionActive(static_cast<KLogSource>(40), 1));
    EXPECT_EQ(filter.GetConfig(static_cast<KLogSource>(-1)), 0u);

    Load("[SS7]\nValue=true\nMTP2States=true\n");
    EXPECT_TRUE(filter.IsOptionActive(klsSS7, klSS7MTP2States));
    EXPECT_FALSE(filter.IsOptionActive(klsSS7, klSS7MTP2Debug));
    EXPECT_EQ(filter.GetConfig(klsSS7), ~0x1FEu);
    Load("[KLogger]\nFullLog=true\n[SS7]\nValue=true\n");
    EXPECT_EQ(filter.GetConfig(klsSS7), KLogAllOptions);
}

namespace {

void Put(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

std::vector<uint8_t> Wire(const KLogFilter& f) {
    KLogFilter& mutableFilter = const_cast<KLogFilter&>(f);
    rozozi::KBufferHolder holder;
    holder.Build(mutableFilter);
    return {holder.GetData(), holder.GetData() + holder.GetSize()};
}

// The wire form of count entries: option mask i+1, overwritten on odd i,
// never mask 0x100+i; FullLog 1; sizes 0x0102030405060708 and 9.
std::vector<uint8_t> Record(uint32_t count) {
    std::vector<uint8_t> out;
    Put(out, count, 4);
    for (uint32_t i = 0; i < count; ++i) {
        Put(out, i + 1, 4);
        Put(out, i % 2, 1);
        Put(out, 0x100 + i, 4);
    }
    Put(out, 1, 1);
    Put(out, 0x0102030405060708ull, 8);
    Put(out, 9, 8);
    return out;
}

}  // namespace

TEST_F(KLogFilterTest, WireFormByteForByte) {
    KLogFilter received;
    std::vector<uint8_t> record = Record(MaxSources);
    rozozi::KBufferSerializer::Deserialize(received, record.data(), record.size());
    std::vector<uint8_t> written = Wire(received);
    ASSERT_EQ(written.size(), 4u + 29u * 9u + 1u + 16u);
    // The 29th entry, a source this side lacks, goes out as a reader fills
    // a missing one.
    std::vector<uint8_t> expected = record;
    expected[0] = 29;
    const uint8_t absent[] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0};
    expected.insert(expected.begin() + 4 + 28 * 9, std::begin(absent), std::end(absent));
    EXPECT_EQ(written, expected);

    std::vector<uint8_t> fresh = Wire(filter);
    const uint8_t head[] = {29, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0};
    EXPECT_TRUE(std::equal(std::begin(head), std::end(head), fresh.begin()));
    const uint8_t tail[] = {0,    0x00, 0x00, 0x40, 0x06, 0, 0, 0, 0,
                            0x00, 0x00, 0x00, 0x80, 0x02, 0, 0, 0};
    EXPECT_TRUE(std::equal(std::begin(tail), std::end(tail), fresh.end() - 17));
}

TEST_F(KLogFilterTest, WireFormWithMoreOrFewerSources) {
    KLogFilter more;
    std::vector<uint8_t> record = Record(30);
    rozozi::KBufferSerializer::Deserialize(more, record.data(), record.size());
    EXPECT_EQ(more.GetOptionMask(klsStun), 28u);
    EXPECT_EQ(more.GetNeverMask(klsStun), 0x100u + 27);
    EXPECT_TRUE(more.IsOverwritten(klsStun));
    EXPECT_TRUE(more.IsFullLog());
    EXPECT_EQ(more.MaxLogSize(), 0x0102030405060708ull);
    EXPECT_EQ(more.MaxTotalLogSize(), 9u);

    KLogFilter fewer;
    fewer.OverwriteOption(klsStun, 0);
    record = Record(20);
    rozozi::KBufferSerializer::Deserialize(fewer, record.data(), record.size());
    EXPECT_EQ(fewer.GetOptionMask(static_cast<KLogSource>(19)), 20u);
    for (int s = 20; s < MaxSources; ++s) {
        auto source = static_cast<KLogSource>(s);
        EXPECT_EQ(fewer.GetOptionMask(source), KLogAllOptions) << s;
        EXPECT_EQ(fewer.GetNeverMask(source), 0u) << s;
        EXPECT_FALSE(fewer.IsOverwritten(source)) << s;
    }
    EXPECT_EQ(fewer.MaxTotalLogSize(), 9u);
}

TEST_F(KLogFilterTest, ShortWireFormChangesNothing) {
    std::vector<uint8_t> record = Record(MaxSources);
    record.pop_back();
    EXPECT_THROW(rozozi::KBufferSerializer::Deserialize(filter, record.data(), record.size()),
                 std::exception);
    EXPECT_EQ(Wire(filter), Wire(KLogFilter()));
}

TEST_F(KLogFilterTest, CopyFromTakesTheTransmittedState) {
    KLogFilter received;
    std::vector<uint8_t> record = Record(MaxSources);
    rozozi::KBufferSerializer::Deserialize(received, record.data(), record.size());
    filter.CopyFrom(received);
    EXPECT_EQ(Wire(filter), Wire(received));
    EXPECT_EQ(filter.GetOptionMask(klsStun), 28u);
    EXPECT_EQ(filter.GetNeverMask(klsStun), 0x100u + 27);
    EXPECT_TRUE(filter.IsOverwritten(klsStun));
}
