#include "VX9/KDeviceProps.h"

#include <algorithm>
#include <cctype>

#include "ROzozi/KBaseException.h"

namespace {

struct KModelRow {
    const char* name;
    KDeviceProps props;  // variant code, sub-model, VoIP, play, record channels
};

const KModelRow kModels[] = {
    // 0, 0, 0, 60, 60
    {"Q2E1600", {0, 0, 0, 60, 60}},
    {"Q2E1600E", {0, 0, 0, 60, 60}},
    {"OBXE16000", {0, 0, 0, 60, 60}},
    {"OBXMODULARCTI60E1", {0, 0, 0, 60, 60}},
    // 0, 0, 0, 30, 30
    {"Q1E1300", {0, 0, 0, 30, 30}},
    {"Q1E1300E", {0, 0, 0, 30, 30}},
    {"OBXE13000", {0, 0, 0, 30, 30}},
    {"OBXMODULARCTI30E1", {0, 0, 0, 30, 30}},
    // 0, 0, 0, 8, 8
    {"QFXO80", {0, 0, 0, 8, 8}},
    // 0, 0, 1, 0, 8
    {"QFXO80HI", {0, 0, 1, 0, 8}},
    // 0, 0, 1, 0, 16
    {"QFXO160HI", {0, 0, 1, 0, 16}},
    // 0, 0, 1, 0, 24
    {"QFXO240HI", {0, 0, 1, 0, 24}},
    {"OBXFXOHI240", {0, 0, 1, 0, 24}},
    // 0, 0, 1, 0, 30
    {"QPR300", {0, 0, 1, 0, 30}},
    {"QPR300S", {0, 0, 1, 0, 30}},
    {"OBXE1HI300", {0, 0, 1, 0, 30}},
    // 0, 0, 34, 30, 30
    {"QE1GW640", {0, 0, 34, 30, 30}},
    {"QFXS300", {0, 0, 34, 30, 30}},
    // 0, 0, 10, 8, 8
    {"QFXOIP", {0, 0, 10, 8, 8}},
    // 0, 0, 60, 0, 0
    {"Q2E1IP", {0, 0, 60, 0, 0}},
    {"QGWIP", {0, 0, 60, 0, 0}},
    {"Q2E1ADHOC240", {0, 0, 60, 0, 0}},
    {"Q2E1ADHOC240E", {0, 0, 60, 0, 0}},
    // 0, 1, 0, 0, 0
    {"Q2E1SPX", {0, 1, 0, 0, 0}},
    {"Q1E1SPX", {0, 1, 0, 0, 0}},
    {"QFXS150SPX", {0, 1, 0, 0, 0}},
    {"QFXS300SPX", {0, 1, 0, 0, 0}},
    {"QGSM40SPX", {0, 1, 0, 0, 0}},
    {"OBXE1SPX300", {0, 1, 0, 0, 0}},
    {"OBXE1SPX600", {0, 1, 0, 0, 0}},
    {"OBXE1SPX900", {0, 1, 0, 0, 0}},
    {"OBXE1SPX1200", {0, 1, 0, 0, 0}},
    {"OBXE1300SPX", {0, 1, 0, 0, 0}},
    {"OBXE1600SPX", {0, 1, 0, 0, 0}},
    {"OBXE1900SPX", {0, 1, 0, 0, 0}},
    {"OBXE11200SPX", {0, 1, 0, 0, 0}},
    {"OBXE1TDMOE300", {0, 1, 0, 0, 0}},
    {"OBXE1TDMOE600", {0, 1, 0, 0, 0}},
    {"OBXE1TDMOE900", {0, 1, 0, 0, 0}},
    {"OBXE1TDMOE1200", {0, 1, 0, 0, 0}},
    {"OBXMODULARSPX60E1", {0, 1, 0, 0, 0}},
    {"OBXMODULARSPX60E160E1", {0, 1, 0, 0, 0}},
    {"OBXMODULARSPX60E130E1", {0, 1, 0, 0, 0}},
    {"OBXMODULARSPX60E18FXS", {0, 1, 0, 0, 0}},
    {"OBXMODULARSPX60E18FXS8FXS", {0, 1, 0, 0, 0}},
    {"OBXMODULARSPX60E14FXO", {0, 1, 0, 0, 0}},
    {"OBXMODULARSPX60E14FXO4FXO", {0, 1, 0, 0, 0}},
    {"OBXMODULARSPX60E12GSM", {0, 1, 0, 0, 0}},
    {"OBXMODULARSPX60E12GSM2GSM", {0, 1, 0, 0, 0}},
    {"OBXMODULARSPX60E18FXS4FXO", {0, 1, 0, 0, 0}},
    {"OBXMODULARSPX60E18FXS2GSM", {0, 1, 0, 0, 0}},
    {"OBXMODULARSPX60E14FXO2GSM", {0, 1, 0, 0, 0}},
    {"OBXMODULARSPX30E1", {0, 1, 0, 0, 0}},
    {"OBXMODULARSPX30E18FXS", {0, 1, 0, 0, 0}},
    {"OBXMODULARSPX30E18FXS8FXS", {0, 1, 0, 0, 0}},
    {"OBXMODULARSPX30E14FXO", {0, 1, 0, 0, 0}},
    {"OBXMODULARSPX30E14FXO4FXO", {0, 1, 0, 0, 0}},
    {"OBXMODULARSPX30E12GSM", {0, 1, 0, 0, 0}},
    {"OBXMODULARSPX30E12GSM2GSM", {0, 1, 0, 0, 0}},
    {"OBXMODULARSPX30E18FXS4FXO", {0, 1, 0, 0, 0}},
    {"OBXMODULARSPX30E18FXS2GSM", {0, 1, 0, 0, 0}},
    {"OBXMODULARSPX30E14FXO2GSM", {0, 1, 0, 0, 0}},
    {"OBXMODULARSPX8FXS4FXO", {0, 1, 0, 0, 0}},
    {"OBXMODULARSPX8FXS4FXO2GSM", {0, 1, 0, 0, 0}},
    {"OBXMODULARSPX8FXS8FXS4FXO", {0, 1, 0, 0, 0}},
    {"OBXMODULARSPX8FXS8FXS2GSM", {0, 1, 0, 0, 0}},
    {"OBXMODULARSPX8FXS4FXO4FXO", {0, 1, 0, 0, 0}},
    {"OBXMODULARSPX8FXS2GSM", {0, 1, 0, 0, 0}},
    {"OBXMODULARSPX8FXS2GSM2GSM", {0, 1, 0, 0, 0}},
    {"OBXMODULARSPX4FXO2GSM", {0, 1, 0, 0, 0}},
    {"OBXMODULARSPX4FXO2GSM2GSM", {0, 1, 0, 0, 0}},
    {"OBXMODULARSPX4FXO4FXO2GSM", {0, 1, 0, 0, 0}},
    {"OBXMODULARSPX8FXS", {0, 1, 0, 0, 0}},
    {"OBXMODULARSPX8FXS8FXS", {0, 1, 0, 0, 0}},
    {"OBXMODULARSPX8FXS8FXS8FXS", {0, 1, 0, 0, 0}},
    {"OBXMODULARSPX4FXO", {0, 1, 0, 0, 0}},
    {"OBXMODULARSPX4FXO4FXO", {0, 1, 0, 0, 0}},
    {"OBXMODULARSPX4FXO4FXO4FXO", {0, 1, 0, 0, 0}},
    {"OBXMODULARSPX2GSM", {0, 1, 0, 0, 0}},
    {"OBXMODULARSPX2GSM2GSM", {0, 1, 0, 0, 0}},
    {"OBXMODULARSPX2GSM2GSM2GSM", {0, 1, 0, 0, 0}},
    {"QGSMUSBSPX", {0, 1, 0, 0, 0}},
    // 0, 0, 34, 15, 15
    {"QFXS150", {0, 0, 34, 15, 15}},
    // 0, 0, 8, 4, 4
    {"QGSM40", {0, 0, 8, 4, 4}},
    // 2, 0, 0, 0, 60
    {"Q2E1ADHOC100", {2, 0, 0, 0, 60}},
    {"Q2E1ADHOC100E", {2, 0, 0, 0, 60}},
    // 1, 0, 60, 0, 0
    {"Q2E1ADHOC400", {1, 0, 60, 0, 0}},
    {"Q2E1ADHOC400E", {1, 0, 60, 0, 0}},
    // 0, 0, 0, 90, 90
    {"OBXE19000", {0, 0, 0, 90, 90}},
    {"OBXMODULARCTI60E130E1", {0, 0, 0, 90, 90}},
    // 0, 0, 0, 120, 120
    {"OBXE112000", {0, 0, 0, 120, 120}},
    {"OBXMODULARCTI60E160E1", {0, 0, 0, 120, 120}},
    // 0, 0, 30, 30, 30
    {"OBXE13300", {0, 0, 30, 30, 30}},
    // 0, 0, 60, 60, 60
    {"OBXE16600", {0, 0, 60, 60, 60}},
    // 0, 0, 90, 90, 90
    {"OBXE19900", {0, 0, 90, 90, 90}},
    // 0, 0, 120, 120, 120
    {"OBXE113200", {0, 0, 120, 120, 120}},
    // 0, 0, 1, 0, 60
    {"OBXE1HI600", {0, 0, 1, 0, 60}},
    // 0, 0, 16, 16, 16
    {"OBXGSM160", {0, 0, 16, 16, 16}},
    {"OBXMODULARCTI8FXS4FXO4FXO", {0, 0, 16, 16, 16}},
    {"OBXMODULARCTI8FXS8FXS", {0, 0, 16, 16, 16}},
    // 0, 0, 24, 24, 24
    {"OBXFXS240", {0, 0, 24, 24, 24}},
    {"OBXMODULARCTI8FXS8FXS8FXS", {0, 0, 24, 24, 24}},
    // 0, 0, 4, 4, 4
    {"OBXFXO40", {0, 0, 4, 4, 4}},
    {"OBXMODULARCTI4FXO", {0, 0, 4, 4, 4}},
    {"OBXMODULARCTI2GSM2GSM", {0, 0, 4, 4, 4}},
    // 0, 0, 8, 8, 8
    {"OBXFXO80", {0, 0, 8, 8, 8}},
    {"OBXMODULARCTI4FXO2GSM2GSM", {0, 0, 8, 8, 8}},
    {"OBXMODULARCTI8FXS", {0, 0, 8, 8, 8}},
    {"OBXMODULARCTI4FXO4FXO", {0, 0, 8, 8, 8}},
    // 0, 0, 12, 12, 12
    {"OBXFXO120", {0, 0, 12, 12, 12}},
    {"OBXMODULARCTI8FXS4FXO", {0, 0, 12, 12, 12}},
    {"OBXMODULARCTI8FXS2GSM2GSM", {0, 0, 12, 12, 12}},
    {"OBXMODULARCTI4FXO4FXO4FXO", {0, 0, 12, 12, 12}},
    // 0, 0, 1, 0, 12
    {"OBXFXOHI120", {0, 0, 1, 0, 12}},
    // 0, 0, 8, 68, 68
    {"OBXMODULARCTI60E18FXS", {0, 0, 8, 68, 68}},
    {"OBXMODULARCTI60E14FXO4FXO", {0, 0, 8, 68, 68}},
    // 0, 0, 16, 76, 76
    {"OBXMODULARCTI60E18FXS8FXS", {0, 0, 16, 76, 76}},
    // 0, 0, 4, 64, 64
    {"OBXMODULARCTI60E14FXO", {0, 0, 4, 64, 64}},
    {"OBXMODULARCTI60E12GSM2GSM", {0, 0, 4, 64, 64}},
    // 0, 0, 2, 62, 62
    {"OBXMODULARCTI60E12GSM", {0, 0, 2, 62, 62}},
    // 0, 0, 12, 72, 72
    {"OBXMODULARCTI60E18FXS4FXO", {0, 0, 12, 72, 72}},
    // 0, 0, 10, 70, 70
    {"OBXMODULARCTI60E18FXS2GSM", {0, 0, 10, 70, 70}},
    // 0, 0, 6, 66, 66
    {"OBXMODULARCTI60E14FXO2GSM", {0, 0, 6, 66, 66}},
    // 0, 0, 8, 38, 38
    {"OBXMODULARCTI30E18FXS", {0, 0, 8, 38, 38}},
    {"OBXMODULARCTI30E14FXO4FXO", {0, 0, 8, 38, 38}},
    // 0, 0, 16, 46, 46
    {"OBXMODULARCTI30E18FXS8FXS", {0, 0, 16, 46, 46}},
    // 0, 0, 4, 34, 34
    {"OBXMODULARCTI30E14FXO", {0, 0, 4, 34, 34}},
    {"OBXMODULARCTI30E12GSM2GSM", {0, 0, 4, 34, 34}},
    // 0, 0, 2, 32, 32
    {"OBXMODULARCTI30E12GSM", {0, 0, 2, 32, 32}},
    // 0, 0, 12, 42, 42
    {"OBXMODULARCTI30E18FXS4FXO", {0, 0, 12, 42, 42}},
    // 0, 0, 10, 40, 40
    {"OBXMODULARCTI30E18FXS2GSM", {0, 0, 10, 40, 40}},
    // 0, 0, 6, 36, 36
    {"OBXMODULARCTI30E14FXO2GSM", {0, 0, 6, 36, 36}},
    // 0, 0, 14, 14, 14
    {"OBXMODULARCTI8FXS4FXO2GSM", {0, 0, 14, 14, 14}},
    // 0, 0, 20, 20, 20
    {"OBXMODULARCTI8FXS8FXS4FXO", {0, 0, 20, 20, 20}},
    // 0, 0, 18, 18, 18
    {"OBXMODULARCTI8FXS8FXS2GSM", {0, 0, 18, 18, 18}},
    // 0, 0, 10, 10, 10
    {"OBXMODULARCTI8FXS2GSM", {0, 0, 10, 10, 10}},
    {"OBXMODULARCTI4FXO4FXO2GSM", {0, 0, 10, 10, 10}},
    // 0, 0, 6, 6, 6
    {"OBXMODULARCTI4FXO2GSM", {0, 0, 6, 6, 6}},
    {"OBXMODULARCTI2GSM2GSM2GSM", {0, 0, 6, 6, 6}},
    // 0, 0, 2, 2, 2
    {"OBXMODULARCTI2GSM", {0, 0, 2, 2, 2}},
    // 0, 0, 1, 1, 1
    {"QGSMUSB20", {0, 0, 1, 1, 1}},};

}  // namespace

std::map<rozozi::kstring, KDeviceProps> KDeviceProps::InitPropMap() {
    std::map<rozozi::kstring, KDeviceProps> map;
    for (const KModelRow& row : kModels) map.emplace(row.name, row.props);
    return map;
}

const KDeviceProps& KDeviceProps::GetDevProps(rozozi::kstring const& name) {
    static const std::map<rozozi::kstring, KDeviceProps> table = InitPropMap();
    rozozi::kstring key = name;
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(toupper(c)); });
    for (char drop : {' ', '-', '_', '/'}) key.erase(std::remove(key.begin(), key.end(), drop), key.end());
    auto it = table.find(key);
    if (it == table.end()) throw KBaseException("Invalid device name [%s]", name.c_str());
    return it->second;
}
