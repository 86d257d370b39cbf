#pragma once
// Parser of a board's VPD image: the identification block (layout version,
// type, serial, year, version, checksum, channel counts, resources) that
// every board and USB watchdog carries in its non-volatile memory.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The interface kind selects where the identification word and the fields
// lie in the raw image that the caller read from the memory.
enum KVPD_Device_Type {
    KVPD_PCI9030 = 2,
    KVPD_PEX8311 = 4,
    KVPD_USB_BOARD = 8,
    KVPD_USB_WATCHDOG = 22,
};

const char* KVpdDeviceTypeName(unsigned int type);

class KVpd {
public:
    KVpd(KVPD_Device_Type type, void* context);
    ~KVpd();
    KVpd(const KVpd&) = delete;
    KVpd& operator=(const KVpd&) = delete;

    void RegisterField(const char* name, unsigned int size, int index);
    int FieldIndex(const char* name) const;
    void CleanInfo();
    void LoadFromBuffer(unsigned char* image);
    void UpdateBoardInfo();

    int GetEepromSize() const { return static_cast<int>(internalSize); }
    int GetDiffEepromSize() const { return extraSize; }
    unsigned char GetChannelCount(unsigned char slot) const;
    unsigned int GetCheckSum() const;
    unsigned int GetCheckSumEeprom() const;
    int GetResources() const;

    void SetResInfo(unsigned char* resources, unsigned char* channelCounts);
    void SetBoardInfo(unsigned char vpdVersion, unsigned char boardVersion, unsigned char type,
                      unsigned char subtype, unsigned short serial, unsigned char year,
                      unsigned int reserved);
    void UpdateBuffer(void* image) const;
    int Save(unsigned char* buffer, unsigned int size, unsigned int* written);

    static constexpr int kFieldCount = 8;
    static constexpr unsigned int kFieldsLength = 27;
    static constexpr unsigned int kNameLimit = 255;

private:
    struct Field {
        std::string name;
        std::vector<uint8_t> bytes;
        uint32_t size = 0;
    };

    std::vector<uint8_t>& Bytes(const char* name) { return fields[FieldIndex(name)].bytes; }
    const std::vector<uint8_t>& Bytes(const char* name) const {
        return fields[FieldIndex(name)].bytes;
    }
    bool IsLegacyImage() const;
    void LoadLegacyImage();

    uint32_t internalSize = 0;
    int32_t extraSize = 0;
    int32_t fieldsOffset = 0;
    int32_t fieldCount = kFieldCount;
    std::array<Field, kFieldCount> fields;
    uint8_t* channelCounts = nullptr;
    std::vector<uint8_t> image;
    int32_t identificationOffset = 0;
    void* context = nullptr;
    uint32_t deviceType = 0;

public:
    // Cached board values, refreshed by UpdateBoardInfo; the readers take
    // them directly.
    uint8_t vpdVersion = 0;
    uint8_t year = 0;
    uint8_t boardType = 0;
    uint8_t boardVersion = 0;
    uint8_t boardSubType = 0;
    uint16_t serialNumber = 0;
    uint32_t identification = 0;
};
