#pragma once
// A received SMS or status report as the PDU codec decodes it.

#include <string>

struct SmsRecvInfo {
    int type = 0;  // 1 message, 2 status report, 3 cell broadcast (modem)
    char text[1024] = {};
    int size = 0;            // bytes of text
    int coding = 0;          // 7, 8, 16, or 0 when the data coding is not decoded
    int reference = 0;       // status report: reference of the reported message
    char from[1023] = {};    // message: originator; status report: recipient
    char sc[1023] = {};      // message: service centre
    char date[1023] = {};    // message: service-centre time stamp; status report: discharge time
    char scDate[1023] = {};  // status report: service-centre time stamp
    bool dataHeader = false;
    bool alert = false;                                   // class 0
    int status = -1;                                      // status report: status octet
    int serial = -1, id = -1, pageCount = -1, page = -1;  // cell broadcast (modem)
    int concatParts = 0, concatPartId = 0, concatRef = 0;
    std::string textCoding;  // set by the modem
};
