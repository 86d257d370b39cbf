/*
 * The ioctl interface of the module's serial audio port drivers
 * (/dev/kmcasp0, /dev/kmcasp1) and packet engines (/dev/kpol), shared by the
 * drivers, the board audio daemon and the tests. Every record is
 * little-endian with 32-bit fields unless noted; user addresses are 32-bit.
 */
#ifndef PELMO_AM17_H
#define PELMO_AM17_H

#ifdef __KERNEL__
#include <linux/ioctl.h>
#include <linux/types.h>
#else
#include <linux/ioctl.h>
#include <stdint.h>
#endif

#define PELMO_AM17_IOC_TYPE 'P'
#define PELMO_AM17_IOC(nr, size) _IOC(_IOC_READ | _IOC_WRITE, PELMO_AM17_IOC_TYPE, nr, size)

/* /dev/kmcasp0 and /dev/kmcasp1. */
#define KMCASP_MAJOR 245

/* The UDP stream of the media server as both packet engines take it:
 * addresses and ports in network byte order (24 bytes). */
struct PelmoUdpStream {
    uint8_t localMac[6];
    uint8_t serverMac[6];
    uint32_t localIp;
    uint32_t serverIp;
    uint16_t localPort;
    uint16_t serverPort;
};

struct KmcaspConfig {
    uint32_t slots;
    uint32_t slotBits;
    uint32_t blocks;
    uint32_t clockMaster;
};

struct KmcaspBurst {
    uint32_t length;
    uint32_t sendData;
    uint32_t replyData;
    uint32_t delay;
    uint32_t clockMaster;
};

struct KmcaspBurstVector {
    uint32_t vectors;
    uint32_t count;
    uint32_t delay;
    uint32_t clockMaster;
};

struct KmcaspVector {
    uint32_t sendData;
    uint32_t replyData;
    uint32_t length;
};

struct KmcaspGpioWrite {
    uint32_t length;
    uint32_t data;
    uint32_t unused;
};

struct KmcaspPruConfig {
    struct PelmoUdpStream stream;
    uint32_t packetSize;
    uint32_t packetsPerPeriod;
    uint16_t channels;
    uint16_t groups;
};

struct KmcaspPruStatus {
    uint32_t txPackets;
    uint32_t rxPacketDiff;
    uint32_t sbufs;
    uint32_t bufferSize;
};

struct KmcaspAudioStats {
    uint32_t txResyncs;
    uint32_t reserved;
};

#define KMCASP_CONFIGURE PELMO_AM17_IOC(1, sizeof(struct KmcaspConfig))
#define KMCASP_BURST_RW PELMO_AM17_IOC(16, sizeof(struct KmcaspBurst))
#define KMCASP_BURST_VECTOR_RW PELMO_AM17_IOC(17, sizeof(struct KmcaspBurstVector))
#define KMCASP_GPIO_RW PELMO_AM17_IOC(64, sizeof(struct KmcaspGpioWrite))
#define KMCASP_PRU_STATUS PELMO_AM17_IOC(96, sizeof(struct KmcaspPruStatus))
#define KMCASP_PRU_START PELMO_AM17_IOC(153, sizeof(struct KmcaspPruConfig))
#define KMCASP_PRU_PAUSE PELMO_AM17_IOC(154, sizeof(struct KmcaspPruConfig))
#define KMCASP_AUDIO_STATS PELMO_AM17_IOC(96, sizeof(struct KmcaspAudioStats))

/* /dev/kpol. */
#define KPOL_MAJOR 242
/* What every ioctl of the combined driver's /dev/kpol returns: the audio
 * daemon then drives the offload through /dev/kmcasp1. */
#define KPOL_OFFLOAD_IN_KMCASP (-61440)

struct KpolHeader {
    struct PelmoUdpStream stream;
    uint32_t packetSize;
    uint32_t packetsPerBuffer;
    uint32_t headerLength;
    uint32_t headerData;
};

#define KPOL_CONFIGURE PELMO_AM17_IOC(1, sizeof(struct KpolHeader))
#define KPOL_PUSH_PACKET PELMO_AM17_IOC(16, sizeof(uint32_t))

/* The interface block of the packet engine: 32-bit words at the start of
 * the ARM local RAM. */
#define UDPREGS_TX_COMMAND 0x00
#define UDPREGS_BUFFER 0x04
#define UDPREGS_PACKET_SIZE 0x08
#define UDPREGS_ADDRESSES 0x0C /* 12 record bytes: IPv4 addresses, ports */
#define UDPREGS_LOCAL_MAC 0x18
#define UDPREGS_SERVER_MAC 0x20
#define UDPREGS_PACKETS 0x28
#define UDPREGS_RX_COMMAND 0x2C
#define UDPREGS_CHANNELS 0x30
#define UDPREGS_PERIOD_BYTES 0x34
#define UDPREGS_TXP 0x50
#define UDPREGS_RXPDIFF 0x54
#define UDPREGS_SBUFS 0x58
#define UDPREGS_BUFFSZ 0x5C
#define UDPREGS_TX_IDLE 0
#define UDPREGS_TX_RUN 2

/* The names the audio daemon knows them by. */
#define KMCASP_CONFIG KMCASP_CONFIGURE
#define KPOL_CONFIG KPOL_CONFIGURE
#define KPOL_SEND KPOL_PUSH_PACKET
typedef struct KmcaspPruConfig KMcaspOffloadConfig;

#endif
