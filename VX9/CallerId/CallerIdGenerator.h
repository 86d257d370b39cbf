#pragma once
// The base of the caller-ID generator profiles of FXS lines. Each kind
// (DTMF, FSK) keeps its settings in the callerid.yaml record of its kind,
// which checks and prints them; the base adds the channel a copy is bound
// to and the caller's category, number and name of the current call.

#include <list>
#include <memory>

#include "VX9/CallerId/InterfaceCallerId.h"
#include "VX9/Config/CallerIdGeneratorProfiles.h"

class KMixerChannel;

class CallerIdGenerator : public InterfaceCIdGenerator {
public:
    // Class ids of instanceOf.
    enum Classes : int { kAnyCallerId = 0, kDtmfCallerId = 1, kFskCallerId = 2 };
    struct def {
        static constexpr float AttenuationLinear =
            config::CallerIdGeneratorProfile::def::AttenuationLinear;
    };

    ~CallerIdGenerator() override = default;

    bool isBeforeRing() override { return Settings().isBeforeRing(); }
    int16_t getNumOfSkippedRings() override { return Settings().getNumOfSkippedRings(); }
    // Takes "fxs_categ_a", "orig_addr" and "orig_name" of the make-call.
    int setParameters(KMakeCallParams* params) override;

    virtual bool instanceOf(Classes id) const { return id == kAnyCallerId; }
    // True when the other is of this class and their compared settings agree.
    virtual bool operator==(const CallerIdGenerator& other) const;
    virtual bool operator!=(const CallerIdGenerator& other) const { return !(*this == other); }
    // The same settings, without a caller or a prepared message.
    virtual std::unique_ptr<CallerIdGenerator> clone() const = 0;
    virtual void info(rozozi::kstring& text) const { Settings().info(text); }
    virtual bool validate(std::list<rozozi::kstring>& messages) {
        return Settings().validate(messages);
    }

    // 10^(-dB/20).
    static float getAttenuationLinear(short decibel) {
        return config::CallerIdGeneratorProfile::getAttenuationLinear(decibel);
    }
    // The generator of a configured profile's kind; null for an unknown kind.
    static std::unique_ptr<CallerIdGenerator> Make(const config::CallerIdGeneratorProfile& profile);

    virtual const config::CallerIdGeneratorProfile& Settings() const = 0;
    config::CallerIdGeneratorProfile& Settings() {
        return const_cast<config::CallerIdGeneratorProfile&>(std::as_const(*this).Settings());
    }

    // The channel the copy is bound to; null in a configuration profile.
    KMixerChannel* channel = nullptr;

protected:
    CallerIdGenerator() = default;
    CallerIdGenerator(const CallerIdGenerator&) = default;
    virtual Classes ClassId() const = 0;

    rozozi::kstring category;
    rozozi::kstring number;
    rozozi::kstring name;
};
