/*
 * The module's two serial audio ports. Port 0 is the control port: every
 * command to the FPGA and the chips behind it is one short burst, sent from
 * one SRAM buffer while the reply lands in another, the port restarted from
 * reset for each burst. Port 1 is the audio port: a TDM port of up to 32
 * slots running continuously over a ring of EDMA parameter sets.
 */
#include "kmcasp_port.h"

/* Runs both ports from the records in kmcasp_ports, while the hooks of the profile given to
   kmcasp_init add what a particular driver needs around them. Loading claims a port's registers,
   clock and EDMA channels, an open reserves it for one user, and the burst ioctls or the profile's
   own code then call kmcasp_start. That resets the port, arms its channels and brings it back step
   by step. Completed receive transfers return through DMA_RX_Handler, which ends a control burst's
   wait or hands an audio period to the profile. The port's mutex keeps bursts apart, since they
   share one pair of buffers. */
_Static_assert(sizeof(struct KmcaspConfig) == 16, "KmcaspConfig");
_Static_assert(sizeof(struct KmcaspBurst) == 20, "KmcaspBurst");
_Static_assert(sizeof(struct KmcaspBurstVector) == 16, "KmcaspBurstVector");
_Static_assert(sizeof(struct KmcaspVector) == 12, "KmcaspVector");
_Static_assert(sizeof(struct KmcaspGpioWrite) == 12, "KmcaspGpioWrite");
/* An ioctl number carries the size of its argument in bits 16 to 29: 0xC0105001 holds 0x10, the 16
   bytes of KmcaspConfig, and 0xC0145010 holds 0x14, the 20 bytes of KmcaspBurst. Changing a
   structure would thus change the number that user programs were built with. */
_Static_assert(KMCASP_CONFIGURE == 0xC0105001, "KMCASP_CONFIGURE");
_Static_assert(KMCASP_BURST_RW == 0xC0145010, "KMCASP_BURST_RW");
_Static_assert(KMCASP_BURST_VECTOR_RW == 0xC0105011, "KMCASP_BURST_VECTOR_RW");
_Static_assert(KMCASP_GPIO_RW == 0xC00C5040, "KMCASP_GPIO_RW");

#define KMCASP_NAME "kmcasp"
#define KMCASP_MAX_VECTORS 31
#define GBLCTL_READS 1000
/* Requests in one EDMA queue are served in order, so audio and control get separate queues and a
   burst doesn't stand in line ahead of the audio. */
#define EDMA_QUEUE_AUDIO 0
#define EDMA_QUEUE_CONTROL 1

/* GBLCTL steps. */
#define GBLCTL_XHCLKRST 0x200
#define GBLCTL_XCLKRST 0x100
/* The clock steps set a bit in the upper byte only. From here on each step sets the same bit in
   both bytes, 0x404 being 0x400 | 0x004, so transmit and receive move together. */
#define GBLCTL_SERIALIZERS 0x404
#define GBLCTL_STATE_MACHINES 0x808
#define GBLCTL_FRAME_SYNC 0x1010
#define FIFO_ONE_WORD 0x101
#define FIFO_ENABLED 0x10101
#define PFUNC_ALL_GPIO 0xFE00FFFF

/* Set by kmcasp_init before a port is enabled. Its hooks are optional and are tested for NULL
   before they are called. */
static const struct kmcasp_profile* profile;
static struct kos_cdev* engine_device;
struct KMCASPDevice kmcasp_ports[KMCASP_PORTS];

/* Copied over kmcasp_ports at load. The serializer numbers are tied to the pin constants in
   kmcasp_program, and port 1's config serves until KMCASP_CONFIGURE replaces it. */
static const struct KMCASPDevice port_defaults[KMCASP_PORTS] = {
    {.tx_event = 1,
     .rx_event = 0,
     .tx_serializer = 11,
     .rx_serializer = 13,
     .base = 0x01D00000UL,
     .size = MCASP_WINDOW_SIZE,
     .index = 0},
    {.tx_event = 3,
     .rx_event = 2,
     .tx_serializer = 0,
     .rx_serializer = 1,
     .base = 0x01D04000UL,
     .size = MCASP_WINDOW_SIZE,
     .index = 1,
     .slot_bytes = 32,
     .config = {.slots = 32, .slotBits = 8, .blocks = 0, .clockMaster = 0}},
};

static void reg_write(struct KMCASPDevice* p, u32 offset, u32 value) {
    kos_writel(value, p->regs + offset);
}

static u32 reg_read(struct KMCASPDevice* p, u32 offset) {
    return kos_readl(p->regs + offset);
}

/* Anything but 16 or 32 counts as 8, so 24 gives 8. Callers divide the result by 8 and never get
   zero bytes. */
u32 kmcasp_slot_bits(u32 bits) {
    return bits == 16 || bits == 32 ? bits : 8;
}

/* Writes GBLCTL and reads it back until every bit written is set: false
 * when the port never takes them (no bit clock from the FPGA). */
static int gblctl_wait(struct KMCASPDevice* p, u32 value) {
    /* The port takes these bits over in its own clock domain, so they may read back late. The loop
       polls up to 1000 times without sleeping. */
    int i;

    reg_write(p, MCASP_GBLCTL, value);
    for (i = 0; i < GBLCTL_READS; ++i)
        if ((reg_read(p, MCASP_GBLCTL) & value) == value)
            break;
    /* One more read tells success from a loop that ran out, and also accepts bits that came up
       just after the last poll. */
    if ((reg_read(p, MCASP_GBLCTL) & value) == value)
        return 1;
    kos_err("kmcasp: GBLCTL write error [0x%p] %i\n", p->regs + MCASP_GBLCTL, (int)value);
    return 0;
}

/* Keeps the bits of earlier steps: with 0x100 set, adding 0x404 writes and awaits 0x504. */
static int gblctl_set(struct KMCASPDevice* p, u32 bits) {
    return gblctl_wait(p, reg_read(p, MCASP_GBLCTL) | bits);
}

/* Registered for the receive side only. When the last reply byte has landed, the bytes that
   clocked it in have been sent as well, so one interrupt ends both directions. It runs in
   interrupt context, and so does the profile's audio_period. */
static void DMA_RX_Handler(unsigned channel, u16 status, void* data) {
    struct KMCASPDevice* p = data;

    (void)channel;
    if (status != KOS_EDMA_COMPLETE)
        return;
    if (p->index == 0)
        kos_complete(&p->burst_done);
    else if (profile->audio_period)
        profile->audio_period(p);
}

static kos_irqreturn KMCASP_ERR_handler(int irq, void* data) {
    struct KMCASPDevice* p = data;
    u32 status;

    (void)irq;
    /* The two directions are handled alike: nothing happens unless bit 0x100 is set, and then only
       the bits under 0x87 are written back and logged. A status of 0x104 writes back 0x04. */
    status = reg_read(p, MCASP_RSTAT) & 0xFFFF;
    if (status & 0x100) {
        reg_write(p, MCASP_RSTAT, status & 0x87);
        kos_warn("kmcasp.%i: rstat 0x%04x\n", p->index, status & 0x87);
    }
    status = reg_read(p, MCASP_XSTAT) & 0xFFFF;
    if (status & 0x100) {
        reg_write(p, MCASP_XSTAT, status & 0x87);
        kos_warn("kmcasp.%i: rstat 0x%04x\n", p->index, status & 0x87);
    }
    return KOS_IRQ_HANDLED;
}

/* The register values of the table: burst mode on port 0, TDM on port 1. */
static void kmcasp_program(struct KMCASPDevice* p, const struct KmcaspStartParams* sp, u32 c) {
    const u32 master = sp->clock_master ? 0x04000000 : 0;
    u32 bits = kmcasp_slot_bits(sp->slot_bits);
    /* For 8-bit slots the transmit format is 3 << 4 | 0x1A000 | 2 = 0x1A032, the very value the
       control port uses. 16 bits give 0x1A074 and 32 bits 0x1A0F0. */
    u32 rotation = bits == 8 ? 2 : bits == 16 ? 4 : 0;
    /* Shifting a 32-bit value by 32 is undefined in C, so 32 slots or more get the full mask
       directly. Four slots give 0xF. */
    u32 mask = sp->slots >= 32 ? 0xFFFFFFFF : ((1u << sp->slots) - 1);
    int audio = p->index == 1;

    reg_write(p, MCASP_XMASK, 0xFFFFFFFF);
    reg_write(p, MCASP_XFMT, audio ? ((bits / 2 - 1) << 4 | 0x1A000 | rotation) : 0x1A032);
    reg_write(p, MCASP_AFSXCTL, audio ? sp->slots << 7 : 0x2);
    reg_write(p, MCASP_ACLKXCTL, c);
    reg_write(p, MCASP_AHCLKXCTL, 0x800B);
    reg_write(p, MCASP_XTDM, audio ? mask : 1);
    reg_write(p, MCASP_XEVTCTL, 0);
    reg_write(p, MCASP_XCLKCHK, 0);
    reg_write(p, MCASP_RMASK, 0xFFFFFFFF);
    reg_write(p, MCASP_RFMT, audio ? ((bits / 2 - 1) << 4 | 0x1C000) : 0x1C030);
    reg_write(p, MCASP_AFSRCTL, audio ? sp->slots << 7 : 0);
    reg_write(p, MCASP_RTDM, audio ? mask : 1);
    reg_write(p, MCASP_REVTCTL, 0);
    reg_write(p, MCASP_RCLKCHK, 0);
    reg_write(p, MCASP_SRCTL(p->tx_serializer), 1);
    reg_write(p, MCASP_SRCTL(p->rx_serializer), 2);
    /* A set bit makes a pin a GPIO, so the clear ones belong to the port: 0xEA00FFFC frees bits 0
       and 1, 0xEA00D7FF bits 11 and 13. These are the serializers of port_defaults, and the
       direction value below sets the transmitting one as output. Change them together. */
    reg_write(p, MCASP_PFUNC, audio ? 0xEA00FFFC : 0xEA00D7FF);
    reg_write(p, MCASP_PDIR, (audio ? 0x1 : 0x10000800) | master);
    reg_write(p, MCASP_DITCTL, 0);
    reg_write(p, MCASP_DLBCTL, 0);
    reg_write(p, MCASP_AMUTE, 0);
}

/* ring_bytes must still be the size the rings were allocated with. Clearing the pointers makes a
   second call do nothing. */
static void kmcasp_free_rings(struct KMCASPDevice* p) {
    if (p->rx_buffer)
        kos_sram_free(p->rx_buffer, p->ring_bytes);
    if (p->tx_buffer)
        kos_sram_free(p->tx_buffer, p->ring_bytes);
    p->rx_buffer = NULL;
    p->tx_buffer = NULL;
}

/* Call it after the channels have stopped, as the EDMA would otherwise go on writing to freed
   SRAM. The control port's buffers have a fixed size, the audio port's the size of the ring. */
static void KMCASP_FreeMem(struct KMCASPDevice* p) {
    if (p->index == 0) {
        if (p->tx_buffer)
            kos_sram_free(p->tx_buffer, KMCASP_BURST_BYTES);
        if (p->rx_buffer)
            kos_sram_free(p->rx_buffer, KMCASP_BURST_BYTES);
        p->tx_buffer = NULL;
        p->rx_buffer = NULL;
        return;
    }
    kmcasp_free_rings(p);
    if (profile->free_audio)
        profile->free_audio(p);
    p->packet_buffer = 0;
}

/* The old rings go first, while ring_bytes still holds their size. With 32 slots of 32 bytes and 3
   periods, a period is 1024 bytes and each ring 3072. After a failure, whatever was obtained stays
   in p until the next call or KMCASP_FreeMem releases it. */
static int kmcasp_alloc_rings(struct KMCASPDevice* p) {
    kmcasp_free_rings(p);
    if (profile->free_audio)
        profile->free_audio(p);
    p->period_bytes = p->slots * p->slot_bytes;
    p->ring_bytes = p->period_bytes * p->ring_periods;
    p->rx_buffer = kos_sram_alloc(p->ring_bytes, &p->rx_dma);
    p->tx_buffer = kos_sram_alloc(p->ring_bytes, &p->tx_dma);
    if (!p->rx_buffer || !p->tx_buffer)
        return -ENOENT;
    if (profile->alloc_audio && profile->alloc_audio(p))
        return -ENOENT;
    return 0;
}

static void kmcasp_start_bursts(struct KMCASPDevice* p, u32 length) {
    /* The controller uses up the channel's live parameter set during a transfer, so each burst
       starts from the saved template and then puts in its own length and buffer address. One event
       moves one byte, and `length` events make the burst. */
    kos_edma_write_slot(p->rx_channel, &p->rx_template);
    kos_edma_set_transfer_params(p->rx_channel, 1, (u16)length, 1, 0);
    kos_edma_set_dest(p->rx_channel, p->rx_dma);
    kos_edma_write_slot(p->tx_channel, &p->tx_template);
    kos_edma_set_transfer_params(p->tx_channel, 1, (u16)length, 1, 0);
    kos_edma_set_src(p->tx_channel, p->tx_dma);
    /* An event latched earlier would move a byte before the port is ready and shift the whole
       burst. */
    kos_edma_clear_event(p->rx_channel);
    kos_edma_clear_event(p->tx_channel);
    kos_edma_start(p->rx_channel);
    kos_edma_start(p->tx_channel);
}

static void kmcasp_start_ring(struct KMCASPDevice* p, u32 slot_bits) {
    struct kos_edma_param param;
    /* One event moves one slot's word: 16-bit slots give acnt 2, and a period of 2048 bytes then
       takes bcnt 1024. The memory index is acnt, replacing the single-byte step set when the ring
       was built. bcnt has to fit 16 bits. */
    u16 acnt = (u16)(slot_bits / 8);
    u16 bcnt = (u16)(p->period_bytes / acnt);
    u32 i;

    for (i = 0; i < p->ring_periods; ++i) {
        kos_edma_set_transfer_params(p->rx_slots[i], acnt, bcnt, 1, 0);
        kos_edma_set_dest(p->rx_slots[i], p->rx_dma + i * p->period_bytes);
        kos_edma_set_dest_index(p->rx_slots[i], (s16)acnt, 0);
        kos_edma_set_transfer_params(p->tx_slots[i], acnt, bcnt, 1, 0);
        kos_edma_set_src(p->tx_slots[i], p->tx_dma + i * p->period_bytes);
        kos_edma_set_src_index(p->tx_slots[i], (s16)acnt, 0);
    }
    /* The channel runs from its own parameter set, so it gets a copy of slot 0, link included.
       With three periods it plays that copy, then slots 1 and 2, then slot 0 itself, and so on
       round. */
    kos_edma_read_slot(p->rx_slots[0], &param);
    kos_edma_write_slot(p->rx_channel, &param);
    kos_edma_read_slot(p->tx_slots[0], &param);
    kos_edma_write_slot(p->tx_channel, &param);
    kos_edma_clear_event(p->rx_channel);
    kos_edma_clear_event(p->tx_channel);
    kos_edma_start(p->tx_channel);
    kos_edma_start(p->rx_channel);
}

/* Lets the bit clock run: generated by the port as clock master, else
 * taken from the FPGA. */
static int kmcasp_release_clock(struct KMCASPDevice* p, u32 clock_master) {
    int ok = 1;

    if (clock_master) {
        /* Writes whole values instead of adding bits, which works because kmcasp_start has just
           cleared GBLCTL. As master the high-frequency clock comes up first, and the bit clock
           joins it in the second write, 0x300. */
        ok &= gblctl_wait(p, GBLCTL_XHCLKRST);
        ok &= gblctl_wait(p, GBLCTL_XHCLKRST | GBLCTL_XCLKRST);
    } else {
        ok &= gblctl_wait(p, GBLCTL_XCLKRST);
    }
    return ok;
}

static int kmcasp_start_audio(struct KMCASPDevice* p, struct KmcaspStartParams* sp, int* ok) {
    int error;

    /* The FIFOs are set up while disabled and switched on after the EDMA is armed: the second
       value is the same setting with bit 0x10000 added. */
    reg_write(p, MCASP_WFIFOCTL, FIFO_ONE_WORD);
    reg_write(p, MCASP_RFIFOCTL, FIFO_ONE_WORD);
    /* May change sp, as kmcasp_plain turns 0 blocks into 32, so it has to run before the sizes are
       worked out. 32 blocks of 8 bits then make 32 bytes a slot, of 16 bits 64 bytes. */
    if (profile->bound_blocks)
        profile->bound_blocks(sp);
    p->slot_bytes = sp->blocks * (kmcasp_slot_bits(sp->slot_bits) / 8);
    p->slots = sp->slots;
    error = kmcasp_alloc_rings(p);
    if (error) {
        kos_err("kmcasp.%i: error, one or more DMA buffers are NULL!\n", p->index);
        return error;
    }
    kmcasp_program(p, sp, sp->clock_master ? 0x20 : 0);
    *ok &= kmcasp_release_clock(p, sp->clock_master);
    reg_write(p, MCASP_XSTAT, 0x1FF);
    reg_write(p, MCASP_RSTAT, 0x1FF);
    /* Comes after the rings exist and before kmcasp_start releases the serializers, so the first
       event finds its channel armed. */
    kmcasp_start_ring(p, kmcasp_slot_bits(sp->slot_bits));
    reg_write(p, MCASP_WFIFOCTL, FIFO_ENABLED);
    reg_write(p, MCASP_RFIFOCTL, FIFO_ENABLED);
    if (profile->engine_start && profile->engine_start()) {
        kos_err("Error starting PRU, Regs = NULL!\n");
        return -ESRCH;
    }
    return 0;
}

static int kmcasp_start_control(struct KMCASPDevice* p, const struct KmcaspStartParams* sp,
                                int* ok) {
    if (!p->rx_buffer || !p->tx_buffer) {
        kos_err("kmcasp.%i: error, one or more DMA buffers are NULL!\n", p->index);
        return -ENOENT;
    }
    reg_write(p, MCASP_WFIFOCTL, FIFO_ONE_WORD);
    reg_write(p, MCASP_RFIFOCTL, FIFO_ONE_WORD);
    /* Opening the port or a failed start sets the flag. Later bursts skip the register table and
       only restart the port. */
    if (p->needs_full_config) {
        kmcasp_program(p, sp, sp->clock_master ? 0x20 : 0);
        p->needs_full_config = 0;
    }
    kmcasp_start_bursts(p, sp->burst_length & 0xFFFF);
    reg_write(p, MCASP_WFIFOCTL, FIFO_ENABLED);
    reg_write(p, MCASP_RFIFOCTL, FIFO_ENABLED);
    reg_write(p, MCASP_XSTAT, 0xFFFF);
    reg_write(p, MCASP_RSTAT, 0xFFFF);
    *ok &= kmcasp_release_clock(p, sp->clock_master);
    return 0;
}

/* Returns 0 with the port running or a negative error. Any failure sets needs_full_config, so that
   the next start doesn't build on half-programmed registers. */
int kmcasp_start(struct KMCASPDevice* p, const struct KmcaspStartParams* params) {
    /* A copy, since bound_blocks may adjust it while the caller's parameters stay as given. */
    struct KmcaspStartParams sp = *params;
    int ok = 1;
    int error;

    reg_write(p, MCASP_GBLCTL, 0);
    /* Reading back makes sure the reset has reached the port before its other registers are
       written. */
    reg_read(p, MCASP_GBLCTL);
    error = p->index == 0 ? kmcasp_start_control(p, &sp, &ok) : kmcasp_start_audio(p, &sp, &ok);
    if (error) {
        p->needs_full_config = 1;
        return error;
    }
    /* The order matters: clocks first, then serializers, state machines and frame sync. A step
       that fails only clears ok. The rest still run, and one -ESRCH reports them at the end. */
    ok &= gblctl_set(p, GBLCTL_SERIALIZERS);
    ok &= gblctl_set(p, GBLCTL_STATE_MACHINES);
    ok &= gblctl_set(p, GBLCTL_FRAME_SYNC);
    if (!ok) {
        p->needs_full_config = 1;
        return -ESRCH;
    }
    return 0;
}

/* The port's side of every transfer is its data port, never incremented;
 * the memory side steps one byte. */
static void kmcasp_direction_settings(struct KMCASPDevice* p, unsigned slot, int transmit) {
    u32 data_port = (u32)p->base + MCASP_DATA_PORT;

    if (transmit) {
        kos_edma_set_src_index(slot, 1, 0);
        kos_edma_set_dest(slot, data_port);
        kos_edma_set_dest_index(slot, 0, 0);
    } else {
        kos_edma_set_src(slot, data_port);
        kos_edma_set_src_index(slot, 0, 0);
        kos_edma_set_dest_index(slot, 1, 0);
    }
}

static void kmcasp_interrupt_options(unsigned slot, unsigned channel,
                                     struct kos_edma_param* param) {
    /* Completion is reported under the channel's own number, whichever slot has finished, so the
       channel's callback is the one to run. Channel 2 puts 2 << 12 = 0x2000 in the option word.
       The finished set also goes back to the caller as a template. */
    kos_edma_read_slot(slot, param);
    param->opt &= ~(KOS_EDMA_TCCMODE | KOS_EDMA_TCC_MASK);
    param->opt |= KOS_EDMA_TCINTEN | KOS_EDMA_TCC(channel);
    kos_edma_write_slot(slot, param);
}

/* Slot numbers from 0 up are valid, so -1 marks an empty entry and a second call frees nothing
   twice. */
static void kmcasp_free_ring(int* slots, u32 count) {
    u32 i;

    for (i = 0; i < count; ++i) {
        if (slots[i] >= 0)
            kos_edma_free_slot(slots[i]);
        slots[i] = -1;
    }
}

static int kmcasp_build_ring(struct KMCASPDevice* p, int channel, int* slots, int transmit) {
    struct kos_edma_param first;
    u32 i;

    for (i = 0; i < p->ring_periods; ++i) {
        slots[i] = kos_edma_alloc_slot(kos_edma_controller(channel), KOS_EDMA_SLOT_ANY);
        if (slots[i] < 0) {
            kos_err("kmcasp.%i: can't get dma slot %i dir %i\n", p->index, (int)i, transmit);
            /* Only the i slots before this one were obtained; slots[i] already holds the negative
               error. */
            kmcasp_free_ring(slots, i);
            return -ENODEV;
        }
        if (i == 0) {
            kos_edma_set_transfer_params(slots[0], 1, 1, 1, 0);
            kmcasp_direction_settings(p, slots[0], transmit);
            kmcasp_interrupt_options(slots[0], channel, &first);
        } else {
            /* The whole set is written before any link is made, because writing it later would
               overwrite the link field. For three periods the links run 0 to 1, 1 to 2 and, after
               the loop, 2 back to 0. */
            kos_edma_write_slot(slots[i], &first);
            kos_edma_link(slots[i - 1], slots[i]);
        }
    }
    kos_edma_link(slots[p->ring_periods - 1], slots[0]);
    return 0;
}

static int KMCASP_setup_dma(struct KMCASPDevice* p, int transmit) {
    kos_edma_callback callback = NULL;
    int channel;
    int error;

    /* Without a callback the transfers run just the same but nobody is told. The transmit side
       never needs one, and on the audio port the profile decides. */
    if (!transmit && (p->index == 0 || profile->audio_callback))
        callback = DMA_RX_Handler;
    channel = kos_edma_alloc_channel(transmit ? p->tx_event : p->rx_event, callback, p,
                                     p->index == 1 ? EDMA_QUEUE_AUDIO : EDMA_QUEUE_CONTROL);
    if (channel < 0) {
        kos_err("kmcasp.%i: can't get dma channel dir %i [ %i ]\n", p->index, transmit, channel);
        return channel;
    }
    if (transmit)
        p->tx_channel = channel;
    else
        p->rx_channel = channel;
    if (p->index == 0) {
        /* The control port needs no extra slots: its settings go into the channel's own set, and
           the copy read back becomes the template that every burst reloads. */
        kmcasp_direction_settings(p, channel, transmit);
        kmcasp_interrupt_options(channel, channel, transmit ? &p->tx_template : &p->rx_template);
        return 0;
    }
    error = kmcasp_build_ring(p, channel, transmit ? p->tx_slots : p->rx_slots, transmit);
    if (error) {
        /* The channel goes back too, so that a failed load leaves nothing. */
        kos_edma_clean_channel(channel);
        kos_edma_free_channel(channel);
        if (transmit)
            p->tx_channel = -1;
        else
            p->rx_channel = -1;
    }
    return error;
}

/* Undoes the registration, mapping and memory claim of a port whose enabling failed part way. What
   was never obtained is skipped by the tests. */
static void kmcasp_unclaim(struct KMCASPDevice* p) {
    kos_cdev_del(p->cdev);
    if (p->regs)
        kos_iounmap(p->regs);
    p->regs = NULL;
    if (p->region_claimed)
        kos_release_mem_region(p->base, p->size);
    p->region_claimed = 0;
}

/* The ring's slots go before the channels they are linked to. Entries of -1 are passed over, so it
   also serves when only the transmit side was set up. */
static void kmcasp_free_channels(struct KMCASPDevice* p) {
    if (p->index == 1) {
        kmcasp_free_ring(p->tx_slots, p->ring_periods);
        kmcasp_free_ring(p->rx_slots, p->ring_periods);
    }
    if (p->tx_channel >= 0)
        kos_edma_free_channel(p->tx_channel);
    if (p->rx_channel >= 0)
        kos_edma_free_channel(p->rx_channel);
    p->tx_channel = -1;
    p->rx_channel = -1;
}

static int KMCASP_enable_device(struct KMCASPDevice* p) {
    char name[8];
    int error;

    if (p->enabled) {
        kos_warn("kmcasp.%i: already enabled!\n", p->index);
        return -ENODEV;
    }
    /* The device can be opened from this point on, yet kmcasp_open answers -ENODEV until `enabled`
       is set at the very end, after the mutex and channels exist. */
    error = kos_cdev_add(p->cdev, KMCASP_MAJOR, p->index);
    if (error) {
        kos_warn("kmcasp.%i: error %d adding device\n", p->index, error);
        return -ENODEV;
    }
    if (!kos_request_mem_region(p->base, p->size, p->index ? "kmcasp.1" : "kmcasp.0")) {
        kos_err("kmcasp.%i: memory region already claimed\n", p->index);
        kos_cdev_del(p->cdev);
        return -EBUSY;
    }
    p->region_claimed = 1;
    p->regs = kos_ioremap(p->base, p->size);
    if (!p->regs) {
        kos_err("kmcasp.%i: could not remap memory region\n", p->index);
        kmcasp_unclaim(p);
        return -EBUSY;
    }
    /* "mcasp0" needs 7 of the 8 bytes, its terminator included. */
    snprintf(name, sizeof(name), "mcasp%i", p->index);
    p->clock = kos_clk_get(name);
    if (!p->clock) {
        kos_err("kmcasp.%i: can't get clock device\n", p->index);
        kmcasp_unclaim(p);
        return -ENODEV;
    }
    kos_clk_enable(p->clock);
    kos_mutex_init(&p->lock);
    kos_init_completion(&p->burst_done);
    if (KMCASP_setup_dma(p, 1)) {
        kos_err("kmcasp.%i: can't setup dma tx channel\n", p->index);
        goto dma_failed;
    }
    if (KMCASP_setup_dma(p, 0)) {
        kos_err("kmcasp.%i: can't setup dma rx channel\n", p->index);
        /* The transmit channel is set up by now and must be given back. In the branch above
           nothing is left over, since KMCASP_setup_dma cleans up after itself. */
        kmcasp_free_channels(p);
        goto dma_failed;
    }
    p->packet_buffer = 0;
    if (p->index == 1) {
        /* The audio port can work without its error interrupt, so a refusal is only logged.
           irq_requested remembers whether there is one to free. */
        if (kos_request_irq_disabled(KMCASP_ERROR_IRQ, KMCASP_ERR_handler, "kmcasp.1", p))
            kos_warn("kmcasp.%i: warning, error interrupt not registered\n", p->index);
        else
            p->irq_requested = 1;
    } else {
        p->tx_buffer = kos_sram_alloc(KMCASP_BURST_BYTES, &p->tx_dma);
        p->rx_buffer = kos_sram_alloc(KMCASP_BURST_BYTES, &p->rx_dma);
        if (!p->rx_buffer) {
            kos_err("kmcasp.%i: can't setup dma SRAM buffers\n", p->index);
            KMCASP_FreeMem(p);
            kmcasp_free_channels(p);
            goto dma_failed;
        }
    }
    p->needs_full_config = 1;
    p->enabled = 1;
    return 0;

/* Reached with the clock on and the region mapped. The clock is given back first, then
   kmcasp_unclaim takes care of the rest. */
dma_failed:
    kos_clk_disable(p->clock);
    kos_clk_put(p->clock);
    p->clock = NULL;
    kmcasp_unclaim(p);
    return -ENODEV;
}

/* The channels stop before they are freed, and the registers are unmapped only after the interrupt
   handler that reads them is gone. The buffers are left to KMCASP_FreeMem. On a port that was
   never enabled the tests skip everything. */
static void KMCASP_disable_device(struct KMCASPDevice* p) {
    if (p->enabled) {
        p->enabled = 0;
        kos_edma_stop(p->tx_channel);
        kos_edma_stop(p->rx_channel);
        kmcasp_free_channels(p);
        if (p->irq_requested)
            kos_free_irq(KMCASP_ERROR_IRQ, p);
        p->irq_requested = 0;
        kos_cdev_del(p->cdev);
    }
    if (p->clock) {
        kos_clk_disable(p->clock);
        kos_clk_put(p->clock);
        p->clock = NULL;
    }
    if (p->regs)
        kos_iounmap(p->regs);
    p->regs = NULL;
    if (p->region_claimed)
        kos_release_mem_region(p->base, p->size);
    p->region_claimed = 0;
}

int kmcasp_init(struct kos_cdev* devices, struct kos_cdev* engine,
                const struct kmcasp_profile* driver) {
    int error;
    int i;

    profile = driver;
    engine_device = engine;
    for (i = 0; i < KMCASP_PORTS; ++i) {
        kmcasp_ports[i] = port_defaults[i];
        kmcasp_ports[i].cdev = &devices[i];
        kmcasp_ports[i].ring_periods = i == 1 ? profile->ring_periods : 0;
        kmcasp_ports[i].tx_channel = -1;
        kmcasp_ports[i].rx_channel = -1;
        /* Filling with 0xFF bytes makes every slot number -1, the mark for "none". */
        memset(kmcasp_ports[i].tx_slots, 0xFF, sizeof(kmcasp_ports[i].tx_slots));
        memset(kmcasp_ports[i].rx_slots, 0xFF, sizeof(kmcasp_ports[i].rx_slots));
    }
    error = kos_register_region(KMCASP_MAJOR, KMCASP_PORTS, KMCASP_NAME);
    if (error) {
        kos_warn("kmcasp: can't register device major %i [%i]\n", KMCASP_MAJOR, error);
        return -ENODEV;
    }
    /* The packet engine reports its own failures; the ports load without it. */
    if (profile->engine_init)
        profile->engine_init(engine_device);
    error = KMCASP_enable_device(&kmcasp_ports[0]);
    if (!error) {
        error = KMCASP_enable_device(&kmcasp_ports[1]);
        if (error) {
            /* The ports load together or not at all: when port 1 fails, port 0 is taken down
               again, its channels before its buffers. */
            KMCASP_disable_device(&kmcasp_ports[0]);
            KMCASP_FreeMem(&kmcasp_ports[0]);
        }
    }
    if (error) {
        if (profile->engine_exit)
            profile->engine_exit();
        kos_unregister_region(KMCASP_MAJOR, KMCASP_PORTS);
    }
    return error;
}

void kmcasp_exit(void) {
    int i;

    /* The engine stops first, while the ports still exist. */
    if (profile->engine_exit)
        profile->engine_exit();
    for (i = 0; i < KMCASP_PORTS; ++i) {
        KMCASP_disable_device(&kmcasp_ports[i]);
        KMCASP_FreeMem(&kmcasp_ports[i]);
    }
    kos_unregister_region(KMCASP_MAJOR, KMCASP_PORTS);
}

static struct KMCASPDevice* kmcasp_port(unsigned int minor) {
    return minor < KMCASP_PORTS ? &kmcasp_ports[minor] : NULL;
}

int kmcasp_open(unsigned int minor) {
    struct KMCASPDevice* p = kmcasp_port(minor);

    if (!p || !p->enabled)
        return -ENODEV;
    if (kos_mutex_lock_interruptible(&p->lock))
        return -ERESTARTSYS;
    /* One user at a time: a second open gets -EBUSY until the first is released. */
    if (p->open) {
        kos_mutex_unlock(&p->lock);
        return -EBUSY;
    }
    /* Makes the first start after an open program the full register table, whatever state the last
       user left the pins in. */
    p->needs_full_config = 1;
    p->open = 1;
    if (p->index == 1 && profile->open_audio)
        profile->open_audio(p);
    kos_mutex_unlock(&p->lock);
    return 0;
}

int kmcasp_release(unsigned int minor) {
    struct KMCASPDevice* p = kmcasp_port(minor);
    int i;

    if (!p || !p->enabled)
        return 0;
    /* The pins become GPIOs before the port goes into reset, and the channels stop only after the
       port and the FIFOs that feed them events are off. */
    reg_write(p, MCASP_PFUNC, PFUNC_ALL_GPIO);
    reg_write(p, MCASP_GBLCTL, 0);
    reg_read(p, MCASP_GBLCTL);
    reg_write(p, MCASP_WFIFOCTL, 0);
    reg_write(p, MCASP_RFIFOCTL, 0);
    if (p->index == 1 && profile->engine_stop)
        profile->engine_stop();
    kos_edma_stop(p->tx_channel);
    kos_edma_stop(p->rx_channel);
    if (p->index == 1 || profile->release_marks_both)
        p->needs_full_config = 1;
    /* 8 ms in all, split into waits of 2 ms because udelay is limited to short delays. */
    for (i = 0; i < 4; ++i)
        kos_udelay(2000);
    if (kos_mutex_lock_interruptible(&p->lock))
        return -ERESTARTSYS;
    p->open = 0;
    kos_mutex_unlock(&p->lock);
    return 0;
}

/* Runs one burst of the control port and waits for its reply. A signal
 * during the wait stops both channels, so that no transfer lands in the
 * buffers after the caller has gone. */
static long kmcasp_run_burst(struct KMCASPDevice* p, u32 length, u32 clock_master) {
    /* Positional, so it follows the structure's field order. Only the slot width of 8, the length
       and the clock choice matter to the control port. */
    struct KmcaspStartParams sp = {0, 8, 0, length, clock_master};

    /* Must come before the start. An earlier burst that was interrupted may have completed late,
       and its completion would end this wait before the reply is in. */
    kos_reinit_completion(&p->burst_done);
    if (kmcasp_start(p, &sp))
        return -EFAULT;
    if (kos_wait_for_completion_interruptible(&p->burst_done)) {
        kos_edma_stop(p->tx_channel);
        kos_edma_stop(p->rx_channel);
        return -ERESTARTSYS;
    }
    return 0;
}

static long KMCASP_burst(struct KMCASPDevice* p, kos_uaddr arg) {
    struct KmcaspBurst burst;
    long result;

    if (p->index != 0)
        return -EINVAL;
    if (kos_copy_from_user(&burst, arg, sizeof(burst)))
        return -EFAULT;
    /* Added in 64 bits, as a length of 0xFFFFFFFF and a delay of 2 would wrap to 1 in 32 bits and
       pass. */
    if ((u64)burst.length + burst.delay > KMCASP_BURST_BYTES)
        return -EINVAL;
    /* Checked before anything is sent, so a bad reply address is refused without the chips having
       seen the command. */
    if (burst.replyData && !kos_access_ok(burst.replyData, burst.length))
        return -EINVAL;
    if (kos_mutex_lock_interruptible(&p->lock))
        return -ERESTARTSYS;
    if (kos_copy_from_user(p->tx_buffer, burst.sendData, burst.length)) {
        kos_mutex_unlock(&p->lock);
        return -EFAULT;
    }
    /* Zeros keep the clock going while the answer comes. With length 4 and delay 2, six bytes go
       out and the reply is taken from bytes 2 to 5 of the receive buffer. It is copied under the
       lock, before the next burst can overwrite it. */
    memset(p->tx_buffer + burst.length, 0, burst.delay);
    result = kmcasp_run_burst(p, burst.length + burst.delay, burst.clockMaster);
    if (!result && burst.replyData &&
        kos_copy_to_user(burst.replyData, p->rx_buffer + burst.delay, burst.length))
        result = -EFAULT;
    kos_mutex_unlock(&p->lock);
    return result;
}

static long KMCASP_burst_vector(struct KMCASPDevice* p, kos_uaddr arg) {
    struct KmcaspBurstVector burst;
    /* On the stack, 31 entries of 12 bytes are 372 bytes. The count is checked before the copy
       that fills them. */
    struct KmcaspVector vectors[KMCASP_MAX_VECTORS];
    u32 total = 0;
    u32 offset;
    long result;
    u32 i;

    if (p->index != 0)
        return -EINVAL;
    if (kos_copy_from_user(&burst, arg, sizeof(burst)))
        return -EFAULT;
    if (burst.count > KMCASP_MAX_VECTORS)
        return -EINVAL;
    if (kos_copy_from_user(vectors, burst.vectors, burst.count * sizeof(vectors[0])))
        return -EINVAL;
    if (kos_mutex_lock_interruptible(&p->lock))
        return -ERESTARTSYS;
    for (i = 0; i < burst.count; ++i) {
        result = 0;
        /* total never exceeds the buffer, as each vector is checked together with the delay before
           it is added. The pieces are packed one behind the other and leave as a single burst. */
        if ((u64)total + vectors[i].length + burst.delay > KMCASP_BURST_BYTES)
            result = -EINVAL;
        else if (kos_copy_from_user(p->tx_buffer + total, vectors[i].sendData, vectors[i].length))
            result = -EFAULT;
        else if (vectors[i].replyData && !kos_access_ok(vectors[i].replyData, vectors[i].length))
            result = -EINVAL;
        if (result) {
            kos_mutex_unlock(&p->lock);
            return result;
        }
        total += vectors[i].length;
    }
    memset(p->tx_buffer + total, 0, burst.delay);
    result = kmcasp_run_burst(p, total + burst.delay, burst.clockMaster);
    /* A vector without a reply address still takes its place in the reply. */
    for (i = 0, offset = burst.delay; !result && i < burst.count; ++i) {
        if (vectors[i].replyData &&
            kos_copy_to_user(vectors[i].replyData, p->rx_buffer + offset, vectors[i].length))
            result = -EFAULT;
        offset += vectors[i].length;
    }
    kos_mutex_unlock(&p->lock);
    return result;
}

/* Shifts bytes out on the transmit serializer's pin, the bit clock pin
 * driven by hand; both stay GPIOs until a start programs the port again. */
static long KMCASP_gpio_write(struct KMCASPDevice* p, kos_uaddr arg) {
    struct KmcaspGpioWrite request;
    /* A serializer's pin has the serializer's number: bit 11 on port 0, bit 0 on port 1. */
    const u32 data_pin = 1u << p->tx_serializer;
    u32 limit = p->index == 0 ? KMCASP_BURST_BYTES : p->ring_bytes;
    u32 i;
    int bit;

    if (kos_copy_from_user(&request, arg, sizeof(request)))
        return -EFAULT;
    if (request.length > limit || !kos_access_ok(request.data, request.length))
        return -EINVAL;
    /* The control port has its buffers from loading, but the audio port's rings exist only after
       its first start, so a request before that is turned away. */
    if (!p->rx_buffer || !p->tx_buffer) {
        kos_err("kmcasp.%i: error, one or more DMA buffers are NULL!\n", p->index);
        return -EINVAL;
    }
    if (kos_mutex_lock_interruptible(&p->lock))
        return -ERESTARTSYS;
    if (kos_copy_from_user(p->tx_buffer, request.data, request.length)) {
        kos_mutex_unlock(&p->lock);
        return -EFAULT;
    }
    reg_write(p, MCASP_PFUNC, PFUNC_ALL_GPIO | data_pin);
    reg_write(p, MCASP_PDIR, data_pin | MCASP_ACLKX_PIN);
    for (i = 0; i < request.length; ++i) {
        for (bit = 7; bit >= 0; --bit) {
            /* Highest bit first, the data set before the clock rises: 0xA5 goes out as 1 0 1 0 0 1
               0 1. */
            reg_write(p, (p->tx_buffer[i] >> bit) & 1 ? MCASP_PDSET : MCASP_PDCLR, data_pin);
            reg_write(p, MCASP_PDSET, MCASP_ACLKX_PIN);
            reg_write(p, MCASP_PDCLR, MCASP_ACLKX_PIN);
        }
    }
    kos_mutex_unlock(&p->lock);
    return 0;
}

static long KMCASP_configure(struct KMCASPDevice* p, kos_uaddr arg) {
    struct KmcaspConfig config;

    if (kos_mutex_lock_interruptible(&p->lock))
        return -ERESTARTSYS;
    /* Read into a local first, so a failed copy leaves the stored settings whole. Nothing reaches
       the hardware here: kmcasp_audio_read applies them when it next starts the port. */
    if (kos_copy_from_user(&config, arg, sizeof(config))) {
        kos_mutex_unlock(&p->lock);
        return -EFAULT;
    }
    p->config = config;
    kos_mutex_unlock(&p->lock);
    return 0;
}

long kmcasp_ioctl(unsigned int minor, unsigned int cmd, kos_uaddr arg) {
    struct KMCASPDevice* p = kmcasp_port(minor);
    long result;

    if (!p || !p->enabled)
        return -EINVAL;
    switch (cmd) {
        case KMCASP_CONFIGURE:
            return KMCASP_configure(p, arg);
        case KMCASP_BURST_RW:
            return KMCASP_burst(p, arg);
        case KMCASP_BURST_VECTOR_RW:
            return KMCASP_burst_vector(p, arg);
        case KMCASP_GPIO_RW:
            return KMCASP_gpio_write(p, arg);
    }
    /* KMCASP_NO_COMMAND is the profile's way of saying the command isn't its own. It is not passed
       on to the user, who gets 0 for an unknown command. */
    result = profile->ioctl ? profile->ioctl(p, cmd, arg) : KMCASP_NO_COMMAND;
    return result == KMCASP_NO_COMMAND ? 0 : result;
}

long kmcasp_read(unsigned int minor, kos_uaddr buffer, unsigned long count) {
    struct KMCASPDevice* p = kmcasp_port(minor);

    /* Only the audio port has read and write, and only with a profile that supplies them. The call
       is passed on without taking the port's lock, so locking is up to the profile. */
    if (!p || p->index != 1 || !profile->read)
        return -EINVAL;
    return profile->read(p, buffer, count);
}

long kmcasp_write(unsigned int minor, kos_uaddr buffer, unsigned long count) {
    struct KMCASPDevice* p = kmcasp_port(minor);

    if (!p || p->index != 1 || !profile->write)
        return -EINVAL;
    return profile->write(p, buffer, count);
}
