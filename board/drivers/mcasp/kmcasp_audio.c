/*
 * The older driver's audio port: the EDMA interrupt copies every received
 * period into a ring of user buffers that read returns, and sends every
 * period from a ring of user buffers that write fills. When the writer
 * falls behind, the idle code goes out until it has written N - 1 buffers
 * again (a resynchronisation, counted in the statistics).
 *
 * The interrupt and the callers share the indexes without a lock: each
 * index has one writer, and the full flags hand the transmit buffers over.
 */
#include "kmcasp_port.h"

_Static_assert(sizeof(struct KmcaspAudioStats) == 8, "KmcaspAudioStats");
_Static_assert(KMCASP_AUDIO_STATS == 0xC0085060, "KMCASP_AUDIO_STATS");

#define KMCASP_ALAW_IDLE 0xD5
#define KMCASP_MAX_USER_BUFFERS 64

struct kmcasp_audio {
    u32 buffers;        /* N */
    u32 bytes_per_slot; /* user-buffer bytes per slot */
    u32 buffer_bytes;   /* user-buffer bytes */
    u32 allocated;      /* user buffers allocated */
    u32 periods_per_buffer;
};

static struct kmcasp_audio audio;
static u8* RxBuffer[KMCASP_MAX_USER_BUFFERS];
static u8* TxBuffer[KMCASP_MAX_USER_BUFFERS];
static volatile u32 DmaIndex;
static volatile u32 RxIntHalfIndex, RxIntIndex, RxIndex;
static volatile u32 TxIntHalfIndex, TxIntIndex, TxIndex;
static volatile int TxResync;
static volatile u32 TxBuffering;
static struct KmcaspAudioStats AudioStats;
static struct kos_waitq audio_wait;

/* 0 becomes 32, 1 to 7 become 8, more than 64 become 64. */
static void kmcasp_bound_blocks(struct KmcaspStartParams* sp) {
    if (sp->blocks == 0)
        sp->blocks = 32;
    else if (sp->blocks < 8)
        sp->blocks = 8;
    else if (sp->blocks > 64)
        sp->blocks = 64;
    audio.buffers = (64 / sp->blocks) * 4;
}

static void kmcasp_free_audio(struct KMCASPDevice* p) {
    u32 i;

    (void)p;
    for (i = 0; i < audio.allocated; ++i) {
        kos_kfree(RxBuffer[i]);
        kos_kfree(TxBuffer[i]);
        RxBuffer[i] = NULL;
        TxBuffer[i] = NULL;
    }
    audio.allocated = 0;
}

static void kmcasp_reset_ring(void) {
    DmaIndex = 0;
    RxIntHalfIndex = RxIntIndex = RxIndex = 0;
    TxIntHalfIndex = TxIntIndex = TxIndex = 0;
    TxResync = 0;
    TxBuffering = audio.buffers - 1;
}

/* Fresh buffers, a fresh ring: set up before the port runs. */
static int kmcasp_alloc_audio(struct KMCASPDevice* p) {
    u32 i;

    kmcasp_reset_ring();
    audio.bytes_per_slot = p->slot_bytes;
    audio.buffer_bytes = p->slots * audio.bytes_per_slot;
    audio.periods_per_buffer = audio.bytes_per_slot / p->slot_bytes;
    for (i = 0; i < audio.buffers; ++i) {
        RxBuffer[i] = kos_kzalloc(audio.buffer_bytes);
        TxBuffer[i] = kos_kzalloc(audio.buffer_bytes + 1); /* the last byte: full */
        audio.allocated = i + 1;
        if (!RxBuffer[i] || !TxBuffer[i]) {
            kmcasp_free_audio(p);
            return -ENOMEM;
        }
    }
    return 0;
}

static void kmcasp_open_audio(struct KMCASPDevice* p) {
    (void)p;
    kmcasp_reset_ring();
    AudioStats.txResyncs = 0;
    AudioStats.reserved = 0;
}

static int tx_full(u32 index) {
    return TxBuffer[index][audio.buffer_bytes] != 0;
}

/* One completed ring period (EDMA interrupt). */
static void kmcasp_audio_period(struct KMCASPDevice* p) {
    u32 offset = DmaIndex * p->period_bytes;

    if (!audio.allocated)
        return;
    memcpy(RxBuffer[RxIntIndex] + RxIntHalfIndex * p->period_bytes, p->rx_buffer + offset,
           p->period_bytes);
    RxIntHalfIndex = (RxIntHalfIndex + 1) % audio.periods_per_buffer;
    if (TxBuffering == 0 && TxResync != 1 && tx_full(TxIntIndex)) {
        memcpy(p->tx_buffer + offset, TxBuffer[TxIntIndex] + TxIntHalfIndex * p->period_bytes,
               p->period_bytes);
        TxIntHalfIndex = (TxIntHalfIndex + 1) % audio.periods_per_buffer;
        if (TxIntHalfIndex == 0) {
            TxBuffer[TxIntIndex][audio.buffer_bytes] = 0;
            TxIntIndex = (TxIntIndex + 1) % audio.buffers;
        }
    } else {
        /* Buffering, resynchronising, or the writer ran dry just now: the
         * idle code rather than the audio of periods long gone. */
        if (TxBuffering == 0 && TxResync != 1)
            TxResync = 1;
        memset(p->tx_buffer + offset, KMCASP_ALAW_IDLE, p->period_bytes);
    }
    DmaIndex = (DmaIndex + 1) % p->ring_periods;
    if (RxIntHalfIndex == 0) {
        RxIntIndex = (RxIntIndex + 1) % audio.buffers;
        kos_wake_up(&audio_wait);
    }
}

static int rx_ready(void* data) {
    (void)data;
    return RxIntIndex != RxIndex;
}

static long kmcasp_audio_read(struct KMCASPDevice* p, kos_uaddr buffer, unsigned long count) {
    struct KmcaspStartParams sp;
    int error;

    if (p->needs_full_config) {
        p->needs_full_config = 0;
        sp.slots = p->config.slots;
        sp.slot_bits = kmcasp_slot_bits(p->config.slotBits);
        sp.blocks = p->config.blocks;
        sp.burst_length = 0;
        sp.clock_master = p->config.clockMaster;
        error = kmcasp_start(p, &sp);
        if (error) {
            p->needs_full_config = 1; /* the next read tries again */
            return error;
        }
    }
    if (count != audio.buffer_bytes)
        return -EPERM;
    if (kos_wait(&audio_wait, rx_ready, NULL, 0) < 0)
        return -ERESTARTSYS;
    if (kos_copy_to_user(buffer, RxBuffer[RxIndex], count))
        return -EFAULT;
    RxIndex = (RxIndex + 1) % audio.buffers;
    return (long)count;
}

static long kmcasp_audio_write(struct KMCASPDevice* p, kos_uaddr buffer, unsigned long count) {
    if (!audio.allocated || count != audio.buffer_bytes)
        return -EPERM;
    if (TxBuffering == 0 && TxResync) {
        kos_mutex_lock(&p->lock);
        AudioStats.txResyncs++;
        kos_mutex_unlock(&p->lock);
        TxBuffering = audio.buffers - 1;
        TxIntIndex = TxIndex;
        TxResync = 0;
    }
    if (tx_full(TxIndex) && TxBuffering == 0)
        return -EINTR;
    if (kos_copy_from_user(TxBuffer[TxIndex], buffer, count))
        return -EFAULT;
    TxBuffer[TxIndex][audio.buffer_bytes] = 1;
    TxIndex = (TxIndex + 1) % audio.buffers;
    if (TxBuffering > 0)
        TxBuffering--;
    return (long)count;
}

static long kmcasp_audio_stats(struct KMCASPDevice* p, kos_uaddr arg) {
    long result = 0;

    if (p->index == 0 || !arg || !kos_access_ok(arg, sizeof(AudioStats)))
        return -EINVAL;
    if (kos_mutex_lock_interruptible(&p->lock))
        return -ERESTARTSYS;
    if (kos_copy_to_user(arg, &AudioStats, sizeof(AudioStats)))
        result = -EFAULT;
    else
        AudioStats.txResyncs = AudioStats.reserved = 0;
    kos_mutex_unlock(&p->lock);
    return result;
}

static long kmcasp_audio_ioctl(struct KMCASPDevice* p, unsigned int cmd, kos_uaddr arg) {
    if (cmd == KMCASP_AUDIO_STATS)
        return kmcasp_audio_stats(p, arg);
    return KMCASP_NO_COMMAND;
}

static int kmcasp_audio_init(struct kos_cdev* device) {
    (void)device;
    kos_waitq_init(&audio_wait);
    memset(&audio, 0, sizeof(audio));
    audio.buffers = 8;
    audio.bytes_per_slot = 32;
    return 0;
}

const struct kmcasp_profile kmcasp_plain = {
    .ring_periods = 3,
    .audio_callback = 1,
    .release_marks_both = 1,
    .engine_init = kmcasp_audio_init,
    .ioctl = kmcasp_audio_ioctl,
    .bound_blocks = kmcasp_bound_blocks,
    .alloc_audio = kmcasp_alloc_audio,
    .free_audio = kmcasp_free_audio,
    .open_audio = kmcasp_open_audio,
    .audio_period = kmcasp_audio_period,
    .read = kmcasp_audio_read,
    .write = kmcasp_audio_write,
};
