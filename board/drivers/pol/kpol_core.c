/*
 * The older packet offloader: loads its two packet-engine programs, and
 * assembles the UDP packet sets of the media-server stream in a buffer that
 * the transmit program sends. The caller describes the stream once, then
 * pushes the payload of each packet; a complete set is handed to the
 * transmit program through the interface block's transmit command word.
 */
#include "kpol_core.h"

#include "pelmo_am17.h"

_Static_assert(sizeof(struct PelmoUdpStream) == 24, "PelmoUdpStream");
_Static_assert(sizeof(struct KpolHeader) == 40, "KpolHeader");
_Static_assert(KPOL_CONFIGURE == 0xC0285001, "KPOL_CONFIGURE");
_Static_assert(KPOL_PUSH_PACKET == 0xC0045010, "KPOL_PUSH_PACKET");

#define KPOL_NAME "KPOL"
#define KPOL_REGS_BASE 0x01C30000UL
#define KPOL_REGS_SIZE 0x10000
#define KPOL_ARM_RAM_BASE 0xFFFF0000UL
#define KPOL_ARM_RAM_SIZE 0x2000
#define KPOL_UDPREGS_ADDRESS 0xFFFE0000UL
#define KPOL_PAGE_SIZE 4096UL

#define PRU0_CONTROL 0x7000
#define PRU1_CONTROL 0x7800
#define PRU0_IRAM 0x8000
#define PRU1_IRAM 0xC000
#define PRU_SOFT_RESET 0x1
#define PRU_ENABLE 0x2
#define PRU_SLEEPING 0x4
#define PRU_COUNTER_ENABLE 0x8

static struct KPOLDevice {
    const struct kpol_profile* profile;
    struct kos_cdev* device;
    kos_iomem regs;
    kos_iomem arm_ram;
    struct kos_clk* clock;
    struct kos_mutex lock;
    int open;
    int enabled;
    int regs_claimed;
    kos_iomem udpregs;
    u8* packet_buffer;
    u32 packet_size;
    u32 header_length;
    u32 fill_offset;
    u32 total;
    int debug_stop;
} kpol;
static struct kos_task* debugprintthread;

static void udp_write(u32 offset, u32 value) {
    kos_writel(value, kpol.udpregs + offset);
}

static u32 udp_read(u32 offset) {
    return kos_readl(kpol.udpregs + offset);
}

static u32 le32(const u8* bytes) {
    return (u32)bytes[0] | (u32)bytes[1] << 8 | (u32)bytes[2] << 16 | (u32)bytes[3] << 24;
}

/* Resets a processor, copies its program word by word and lets it run;
 * the command word is cleared before it starts. */
static void kpol_load_program(u32 control, u32 iram, const u8* image, u32 bytes, u32 command) {
    u32 v = kos_readl(kpol.regs + control);
    u32 i;

    kos_writel(v & ~(u32)(PRU_ENABLE | PRU_COUNTER_ENABLE), kpol.regs + control);
    kos_writel(v & ~(u32)(PRU_ENABLE | PRU_COUNTER_ENABLE | PRU_SOFT_RESET), kpol.regs + control);
    for (i = 0; i + 4 <= bytes; i += 4)
        kos_writel(le32(image + i), kpol.regs + iram + i);
    udp_write(command, 0);
    kos_writel((v & ~(u32)(PRU_ENABLE | PRU_COUNTER_ENABLE | PRU_SOFT_RESET)) | PRU_ENABLE |
                   PRU_COUNTER_ENABLE,
               kpol.regs + control);
}

static void kpol_remove_device(void) {
    kos_cdev_del(kpol.device);
}

static void kpol_unmap_regs(void) {
    if (kpol.regs) {
        kos_iounmap(kpol.regs);
        kpol.regs = NULL;
    }
    if (kpol.regs_claimed)
        kos_release_mem_region(KPOL_REGS_BASE, KPOL_REGS_SIZE);
    kpol.regs_claimed = 0;
}

static int KPOL_enable_device(void) {
    int error;

    if (kpol.enabled) {
        kos_warn("kPOL: already enabled!\n");
        return -ENODEV;
    }
    error = kos_cdev_add(kpol.device, KPOL_MAJOR, 0);
    if (error) {
        kos_warn("kPOL: error %d adding device\n", error);
        return -ENODEV;
    }
    if (!kos_request_mem_region(KPOL_REGS_BASE, KPOL_REGS_SIZE, "kPOL")) {
        kos_err("kPOL: memory region already claimed\n");
        kpol_remove_device();
        return -EBUSY;
    }
    kpol.regs_claimed = 1;
    kpol.regs = kos_ioremap(KPOL_REGS_BASE, KPOL_REGS_SIZE);
    if (!kpol.regs) {
        kos_err("kPOL: could not remap memory region\n");
        kpol_remove_device();
        kpol_unmap_regs();
        return -EBUSY;
    }
    kpol.clock = kos_clk_get("pru");
    if (!kpol.clock) {
        kos_err("kPOL: can't get clock device\n");
        kpol_remove_device();
        kpol_unmap_regs();
        return -ENODEV;
    }
    kos_clk_enable(kpol.clock);
    kos_mutex_init(&kpol.lock);
    kpol.arm_ram = kos_ioremap(KPOL_ARM_RAM_BASE, KPOL_ARM_RAM_SIZE);
    if (!kpol.arm_ram)
        kos_err("IRAM could not be mapped!\n");
    if (!kpol.profile->offload_in_port) {
        /* The older transmit program reads these before its first set. */
        udp_write(UDPREGS_PACKETS, 1);
        udp_write(UDPREGS_TX_COMMAND, UDPREGS_TX_IDLE);
        udp_write(UDPREGS_PACKET_SIZE, 1);
    }
    kpol_load_program(PRU0_CONTROL, PRU0_IRAM, kpol.profile->tx_image, kpol.profile->tx_bytes,
                      UDPREGS_TX_COMMAND);
    kpol_load_program(PRU1_CONTROL, PRU1_IRAM, kpol.profile->rx_image, kpol.profile->rx_bytes,
                      UDPREGS_RX_COMMAND);
    if (!kpol.profile->offload_in_port) {
        kpol.packet_buffer = kos_kzalloc_atomic(KPOL_PACKET_BUFFER_BYTES);
        if (!kpol.packet_buffer)
            kos_err("ERRO FATAL, no kernel memory for the PRU PACKET BUFFER!\n");
    }
    kpol.enabled = 1;
    return 0;
}

int kpol_init(struct kos_cdev* device, const struct kpol_profile* profile) {
    int error;

    kpol.profile = profile;
    kpol.device = device;
    kpol.regs = NULL;
    kpol.arm_ram = NULL;
    kpol.clock = NULL;
    kpol.open = 0;
    kpol.enabled = 0;
    kpol.regs_claimed = 0;
    kpol.packet_buffer = NULL;
    kpol.packet_size = 0;
    kpol.header_length = 0;
    kpol.fill_offset = 0;
    kpol.total = 0;
    kpol.debug_stop = 0;
    debugprintthread = NULL;
    kos_mutex_init(&kpol.lock);
    kpol.udpregs = kos_fixed_iomem(KPOL_UDPREGS_ADDRESS);
    error = kos_register_region(KPOL_MAJOR, 1, KPOL_NAME);
    if (error) {
        kos_warn("kPOL: can't register device major %i [%i]\n", KPOL_MAJOR, error);
        return -ENODEV;
    }
    /* The module stays loaded without its device. */
    KPOL_enable_device();
    return 0;
}

static void kpol_stop_debug_thread(void) {
    if (!debugprintthread)
        return;
    kpol.debug_stop = 1;
    kos_kthread_stop(debugprintthread);
    debugprintthread = NULL;
}

void kpol_exit(void) {
    kpol_stop_debug_thread();
    udp_write(UDPREGS_RX_COMMAND, 0);
    if (kpol.profile->offload_in_port)
        udp_write(UDPREGS_TX_COMMAND, UDPREGS_TX_IDLE);
    if (kpol.enabled) {
        kpol.enabled = 0;
        kpol_remove_device();
    }
    if (kpol.clock) {
        kos_clk_disable(kpol.clock);
        kos_clk_put(kpol.clock);
        kpol.clock = NULL;
    }
    kpol_unmap_regs();
    if (kpol.arm_ram) {
        kos_iounmap(kpol.arm_ram);
        kpol.arm_ram = NULL;
    }
    kos_kfree(kpol.packet_buffer);
    kpol.packet_buffer = NULL;
    kos_unregister_region(KPOL_MAJOR, 1);
}

/* Prints the packet engine's counters twice a second while the device is
 * held open. */
static int debug_pf(void* data) {
    (void)data;
    while (kpol.open && !kpol.debug_stop && !kos_kthread_should_stop()) {
        kos_info("PRU TxP:%08x RxPDiff:%04i Sbufs:%08x BuffSz:%04x\n", udp_read(UDPREGS_TXP),
                 (int)udp_read(UDPREGS_RXPDIFF), udp_read(UDPREGS_SBUFS), udp_read(UDPREGS_BUFFSZ));
        kos_msleep_interruptible(500);
    }
    /* Stopped from outside: the caller waits for this return. */
    while (!kos_kthread_should_stop())
        kos_msleep_interruptible(10);
    return 0;
}

/* An operator opening the combined driver's device while the audio daemon
 * holds it switches the counter printout on or off. */
static void kpol_toggle_debug_thread(void) {
    if (debugprintthread) {
        kpol_stop_debug_thread();
        return;
    }
    kpol.debug_stop = 0;
    debugprintthread = kos_kthread_run(debug_pf, NULL, "prudthread");
}

int kpol_open(void) {
    if (kos_mutex_lock_interruptible(&kpol.lock))
        return -ERESTARTSYS;
    if (kpol.open) {
        kos_mutex_unlock(&kpol.lock);
        if (kpol.profile->offload_in_port)
            kpol_toggle_debug_thread();
        return -EBUSY;
    }
    kpol.open = 1;
    kpol.packet_size = 0;
    kpol.header_length = 0;
    kpol.fill_offset = 0;
    kpol.total = 0;
    kos_mutex_unlock(&kpol.lock);
    return 0;
}

void kpol_release(void) {
    kpol.open = 0;
}

int kpol_mmap_check(unsigned long page_offset, unsigned long length) {
    if (!kpol.arm_ram || page_offset >= KPOL_ARM_RAM_SIZE / KPOL_PAGE_SIZE ||
        length > KPOL_ARM_RAM_SIZE - page_offset * KPOL_PAGE_SIZE)
        return -EINVAL;
    return 0;
}

static void udp_write_mac(u32 offset, const u8* mac) {
    udp_write(offset, le32(mac));
    udp_write(offset + 4, (u32)mac[4] | (u32)mac[5] << 8);
}

/* The whole record is checked before anything changes, so that a refused
 * record leaves the running stream as it was. A set that overflows or does
 * not fit the part of the buffer that pushes fill is refused too. */
static long kpol_check_header(const struct KpolHeader* header) {
    if (header->headerLength > header->packetSize)
        return -EINVAL;
    if (header->packetsPerBuffer != 0 &&
        header->packetSize > KPOL_PACKET_SET_LIMIT / header->packetsPerBuffer)
        return -EINVAL;
    if (!kpol.packet_buffer)
        return -ENOMEM;
    return 0;
}

static long kpol_configure(kos_uaddr arg) {
    struct KpolHeader header;
    u8 record[40];
    long result;
    u32 offset;

    if (kos_mutex_lock_interruptible(&kpol.lock))
        return -ERESTARTSYS;
    if (kos_copy_from_user(record, arg, sizeof(record))) {
        kos_mutex_unlock(&kpol.lock);
        return -EFAULT;
    }
    memcpy(&header, record, sizeof(header));
    result = kpol_check_header(&header);
    if (result) {
        kos_mutex_unlock(&kpol.lock);
        return result;
    }
    udp_write(UDPREGS_BUFFER, kos_virt_to_bus(kpol.packet_buffer));
    udp_write(UDPREGS_PACKET_SIZE, header.packetSize);
    udp_write(UDPREGS_ADDRESSES, le32(record + 12));
    udp_write(UDPREGS_ADDRESSES + 4, le32(record + 16));
    udp_write(UDPREGS_ADDRESSES + 8, le32(record + 20));
    udp_write_mac(UDPREGS_LOCAL_MAC, header.stream.localMac);
    udp_write_mac(UDPREGS_SERVER_MAC, header.stream.serverMac);
    udp_write(UDPREGS_PACKETS, header.packetsPerBuffer);
    kpol.fill_offset = 0;
    kpol.total = header.packetSize * header.packetsPerBuffer;
    kpol.packet_size = header.packetSize;
    kpol.header_length = header.headerLength;
    for (offset = 0; offset < kpol.total; offset += kpol.packet_size) {
        if (kos_copy_from_user(kpol.packet_buffer + offset, header.headerData,
                               kpol.header_length)) {
            kos_mutex_unlock(&kpol.lock);
            return -EFAULT;
        }
    }
    udp_write(UDPREGS_RX_COMMAND, udp_read(UDPREGS_RX_COMMAND) + 1);
    udp_write(UDPREGS_TX_COMMAND, UDPREGS_TX_IDLE);
    kos_mutex_unlock(&kpol.lock);
    return 0;
}

static long kpol_push_packet(kos_uaddr arg) {
    if (!kpol.packet_buffer || kpol.fill_offset + kpol.packet_size > KPOL_PACKET_SET_LIMIT)
        return -EFAULT;
    if (kos_copy_from_user(kpol.packet_buffer + kpol.fill_offset + kpol.header_length, arg,
                           kpol.packet_size - kpol.header_length))
        return -EFAULT;
    kpol.fill_offset += kpol.packet_size;
    if (kpol.fill_offset != kpol.total)
        return 0;
    kpol.fill_offset = 0;
    if (udp_read(UDPREGS_TX_COMMAND) != UDPREGS_TX_IDLE)
        return -EBUSY; /* stored; the previous set is still going out */
    return kpol_start_transmit();
}

int kpol_start_transmit(void) {
    if (!kpol.regs)
        return -ESRCH;
    udp_write(UDPREGS_TX_COMMAND, UDPREGS_TX_RUN);
    kos_writel(kos_readl(kpol.regs + PRU0_CONTROL) & ~(u32)PRU_SLEEPING, kpol.regs + PRU0_CONTROL);
    return 0;
}

void kpol_stop(void) {
    udp_write(UDPREGS_TX_COMMAND, UDPREGS_TX_IDLE);
    udp_write(UDPREGS_RX_COMMAND, 0);
    if (kpol.regs)
        kos_writel(kos_readl(kpol.regs + PRU0_CONTROL) & ~(u32)PRU_SOFT_RESET,
                   kpol.regs + PRU0_CONTROL);
}

void kpol_write_word(u32 offset, u32 value) {
    udp_write(offset, value);
}

u32 kpol_read_word(u32 offset) {
    return udp_read(offset);
}

long kpol_ioctl(unsigned int cmd, kos_uaddr arg) {
    if (kpol.profile->offload_in_port)
        return KPOL_OFFLOAD_IN_KMCASP;
    if (cmd == KPOL_CONFIGURE)
        return kpol_configure(arg);
    if (cmd == KPOL_PUSH_PACKET)
        return kpol_push_packet(arg);
    return 0;
}
