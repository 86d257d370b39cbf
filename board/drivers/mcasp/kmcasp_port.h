/* The port record and the operations that the core shares with the two
 * drivers' own parts (the packet-engine commands of the combined driver,
 * the user-space audio ring of the older one). */
#ifndef PELMO_KMCASP_PORT_H
#define PELMO_KMCASP_PORT_H

#include "kos.h"

#include "kmcasp_core.h"
#include "pelmo_am17.h"

#define KMCASP_PORTS 2
#define KMCASP_RING_SLOTS 4
#define KMCASP_BURST_BYTES 2048
#define KMCASP_ERROR_IRQ 54
#define KMCASP_NO_COMMAND 1 /* a profile's ioctl that did not take the command */

/* Registers (offsets in a port's window). */
#define MCASP_PFUNC 0x10
#define MCASP_PDIR 0x14
#define MCASP_PDSET 0x1C
#define MCASP_PDCLR 0x20
#define MCASP_GBLCTL 0x44
#define MCASP_AMUTE 0x48
#define MCASP_DLBCTL 0x4C
#define MCASP_DITCTL 0x50
#define MCASP_RMASK 0x64
#define MCASP_RFMT 0x68
#define MCASP_AFSRCTL 0x6C
#define MCASP_RTDM 0x78
#define MCASP_RSTAT 0x80
#define MCASP_RCLKCHK 0x88
#define MCASP_REVTCTL 0x8C
#define MCASP_XMASK 0xA4
#define MCASP_XFMT 0xA8
#define MCASP_AFSXCTL 0xAC
#define MCASP_ACLKXCTL 0xB0
#define MCASP_AHCLKXCTL 0xB4
#define MCASP_XTDM 0xB8
#define MCASP_XCLKCHK 0xC8
#define MCASP_XEVTCTL 0xCC
#define MCASP_XSTAT 0xC0
#define MCASP_SRCTL(n) (0x180 + 4 * (n))
#define MCASP_WFIFOCTL 0x1010
#define MCASP_RFIFOCTL 0x1018
#define MCASP_DATA_PORT 0x2000
#define MCASP_WINDOW_SIZE 0x3000
#define MCASP_ACLKX_PIN 0x04000000

struct KmcaspStartParams {
    u32 slots;
    u32 slot_bits;
    u32 blocks;
    u32 burst_length; /* low 16 bits used */
    u32 clock_master;
};

struct KMCASPDevice {
    struct kos_cdev* cdev;
    u8* tx_buffer;
    u8* rx_buffer;
    u32 tx_dma;
    u32 rx_dma;
    int tx_event;
    int rx_event;
    int tx_channel;
    int rx_channel;
    int tx_slots[KMCASP_RING_SLOTS];
    int rx_slots[KMCASP_RING_SLOTS];
    struct kos_edma_param rx_template;
    struct kos_edma_param tx_template;
    unsigned int tx_serializer;
    unsigned int rx_serializer;
    kos_iomem regs;
    unsigned long base;
    unsigned long size;
    struct kos_clk* clock;
    struct kos_mutex lock;
    struct kos_completion burst_done;
    int needs_full_config;
    int open;
    int index;
    int enabled;
    u32 slots;
    u32 ring_periods;
    u32 slot_bytes;
    u32 ring_bytes;
    u32 period_bytes;
    struct KmcaspConfig config;
    u32 packet_buffer;
    int region_claimed;
    int irq_requested;
    /* The older driver's audio ring (kmcasp_audio.c). */
    struct kmcasp_audio* audio;
};

/* What tells the two drivers apart. */
struct kmcasp_profile {
    u32 ring_periods;
    /* Whether the receive callback is registered on port 1's channel too
     * (the older driver copies every period to its user buffers). */
    int audio_callback;
    /* The older driver marks both ports for full configuration at
     * release, the combined one the audio port. */
    int release_marks_both;
    /* The packet engine of the same module (NULL: none). */
    int (*engine_init)(struct kos_cdev* device);
    void (*engine_exit)(void);
    int (*engine_start)(void);
    void (*engine_stop)(void);
    /* The driver's own commands: a result, or KMCASP_NO_COMMAND. */
    long (*ioctl)(struct KMCASPDevice* port, unsigned int cmd, kos_uaddr arg);
    /* The older driver's audio ring (NULL in the combined one). */
    void (*bound_blocks)(struct KmcaspStartParams* params);
    int (*alloc_audio)(struct KMCASPDevice* port);
    void (*free_audio)(struct KMCASPDevice* port);
    void (*open_audio)(struct KMCASPDevice* port);
    void (*audio_period)(struct KMCASPDevice* port);
    long (*read)(struct KMCASPDevice* port, kos_uaddr buffer, unsigned long count);
    long (*write)(struct KMCASPDevice* port, kos_uaddr buffer, unsigned long count);
};

extern struct KMCASPDevice kmcasp_ports[KMCASP_PORTS];

/* Starts a port: 0, -ENOENT (no DMA buffers) or -ESRCH (the port did not
 * leave reset, or the packet engine could not be started). */
int kmcasp_start(struct KMCASPDevice* port, const struct KmcaspStartParams* params);
/* 8, 16 or 32; anything else counts as 8. */
u32 kmcasp_slot_bits(u32 bits);

#endif
