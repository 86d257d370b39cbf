/*
 * The combined driver's audio port: its ring feeds the packet engine of the
 * same module, which the audio daemon configures, starts, pauses and
 * watches through /dev/kmcasp1.
 */
#include "kmcasp_port.h"
#include "kpol_core.h"

_Static_assert(sizeof(struct KmcaspPruConfig) == 36, "KmcaspPruConfig");
_Static_assert(sizeof(struct KmcaspPruStatus) == 16, "KmcaspPruStatus");
_Static_assert(KMCASP_PRU_STATUS == 0xC0105060, "KMCASP_PRU_STATUS");
_Static_assert(KMCASP_PRU_START == 0xC0245099, "KMCASP_PRU_START");
_Static_assert(KMCASP_PRU_PAUSE == 0xC024509A, "KMCASP_PRU_PAUSE");

/* The packet buffer of the transmit program, in the chip's shared RAM. */
#define KMCASP_PRU_PACKET_BUFFER 0x800108D0
#define KMCASP_PRU_BLOCKS 32
#define KMCASP_PRU_GRACE_MS 12

static u32 le32(const u8* bytes) {
    return (u32)bytes[0] | (u32)bytes[1] << 8 | (u32)bytes[2] << 16 | (u32)bytes[3] << 24;
}

static void write_mac(u32 offset, const u8* mac) {
    kpol_write_word(offset, le32(mac));
    kpol_write_word(offset + 4, (u32)mac[4] | (u32)mac[5] << 8);
}

static void kmcasp_pru_stop_engine(void) {
    kpol_write_word(UDPREGS_RX_COMMAND, 0);
    kpol_write_word(UDPREGS_TX_COMMAND, UDPREGS_TX_IDLE);
}

/* The configuration words, written while both programs are stopped. */
static void kmcasp_pru_write_block(struct KMCASPDevice* p, const u8* record,
                                   const struct KmcaspPruConfig* config) {
    p->packet_buffer = KMCASP_PRU_PACKET_BUFFER;
    kpol_write_word(UDPREGS_BUFFER, KMCASP_PRU_PACKET_BUFFER);
    kpol_write_word(UDPREGS_PACKET_SIZE, config->packetSize);
    kpol_write_word(UDPREGS_ADDRESSES, le32(record + 12));
    kpol_write_word(UDPREGS_ADDRESSES + 4, le32(record + 16));
    kpol_write_word(UDPREGS_ADDRESSES + 8, le32(record + 20));
    write_mac(UDPREGS_LOCAL_MAC, config->stream.localMac);
    write_mac(UDPREGS_SERVER_MAC, config->stream.serverMac);
    kpol_write_word(UDPREGS_PACKETS, config->packetsPerPeriod);
    kpol_write_word(UDPREGS_RX_COMMAND, 0);
    kpol_write_word(UDPREGS_CHANNELS, (u32)config->channels | (u32)config->groups << 16);
    kpol_write_word(UDPREGS_PERIOD_BYTES, config->packetsPerPeriod * 10 * (config->packetSize - 8));
}

static long kmcasp_pru_start(struct KMCASPDevice* p, kos_uaddr arg) {
    struct KmcaspPruConfig config;
    struct KmcaspStartParams sp;
    u8 record[sizeof(config)];
    long result;

    if (kos_mutex_lock_interruptible(&p->lock))
        return -ERESTARTSYS;
    if (p->index == 0) {
        kos_mutex_unlock(&p->lock);
        return -ENODEV;
    }
    if (kos_copy_from_user(record, arg, sizeof(record))) {
        kos_mutex_unlock(&p->lock);
        return -EFAULT;
    }
    memcpy(&config, record, sizeof(config));
    if ((u64)config.packetSize != (u64)config.channels * config.groups * 8 + 8) {
        kos_mutex_unlock(&p->lock);
        return -EFAULT;
    }
    if (!p->needs_full_config) {
        /* A running port: the programs pause, then take the new stream. */
        kmcasp_pru_stop_engine();
        kos_msleep(KMCASP_PRU_GRACE_MS);
        kmcasp_pru_write_block(p, record, &config);
        kpol_write_word(UDPREGS_TX_COMMAND, UDPREGS_TX_RUN);
        kos_mutex_unlock(&p->lock);
        return 0;
    }
    sp.slots = p->config.slots;
    sp.slot_bits = kmcasp_slot_bits(p->config.slotBits);
    sp.blocks = KMCASP_PRU_BLOCKS;
    sp.burst_length = 0;
    sp.clock_master = p->config.clockMaster;
    /* Checked before the block is touched, so that a refused record
     * leaves the engine's configuration as it was. */
    if ((u64)(sp.slot_bits / 8) * sp.slots * KMCASP_PRU_BLOCKS !=
        (u64)config.packetsPerPeriod * (config.packetSize - 8)) {
        kos_err("kmcaspol: PRU buffer size/dma size does not match\n");
        kos_mutex_unlock(&p->lock);
        return -EFAULT;
    }
    kmcasp_pru_write_block(p, record, &config);
    p->needs_full_config = 0;
    result = kmcasp_start(p, &sp);
    kos_mutex_unlock(&p->lock);
    return result;
}

static long kmcasp_pru_pause(struct KMCASPDevice* p) {
    if (kos_mutex_lock_interruptible(&p->lock))
        return -ERESTARTSYS;
    if (p->index == 0) {
        kos_mutex_unlock(&p->lock);
        return -ENODEV;
    }
    kmcasp_pru_stop_engine();
    kos_mutex_unlock(&p->lock);
    return 0;
}

static long kmcasp_pru_status(struct KMCASPDevice* p, kos_uaddr arg) {
    struct KmcaspPruStatus status;
    long result = 0;

    if (p->index == 0 || !arg || !kos_access_ok(arg, sizeof(status)))
        return -EINVAL;
    if (kos_mutex_lock_interruptible(&p->lock))
        return -ERESTARTSYS;
    status.txPackets = kpol_read_word(UDPREGS_TXP);
    status.rxPacketDiff = kpol_read_word(UDPREGS_RXPDIFF);
    status.sbufs = kpol_read_word(UDPREGS_SBUFS);
    status.bufferSize = kpol_read_word(UDPREGS_BUFFSZ);
    if (kos_copy_to_user(arg, &status, sizeof(status)))
        result = -EFAULT;
    kos_mutex_unlock(&p->lock);
    return result;
}

static long kmcasp_offload_ioctl(struct KMCASPDevice* p, unsigned int cmd, kos_uaddr arg) {
    switch (cmd) {
        case KMCASP_PRU_START:
            return kmcasp_pru_start(p, arg);
        case KMCASP_PRU_PAUSE:
            return kmcasp_pru_pause(p);
        case KMCASP_PRU_STATUS:
            return kmcasp_pru_status(p, arg);
    }
    return KMCASP_NO_COMMAND;
}

static int kmcasp_engine_init(struct kos_cdev* device) {
    return kpol_init(device, &kpol_port_offload);
}

const struct kmcasp_profile kmcasp_offload = {
    .ring_periods = 2,
    .audio_callback = 0,
    .release_marks_both = 0,
    .engine_init = kmcasp_engine_init,
    .engine_exit = kpol_exit,
    .engine_start = kpol_start_transmit,
    .engine_stop = kpol_stop,
    .ioctl = kmcasp_offload_ioctl,
};
