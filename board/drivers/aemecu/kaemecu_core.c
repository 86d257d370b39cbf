/*
 * The external-bus register driver: sets the bus timing of chip select 2
 * once and moves single bytes to and from the device's registers.
 */
#include "kaemecu_core.h"

#include "kaemecu.h"

_Static_assert(sizeof(struct KaemecuAccess) == 8, "KaemecuAccess");
_Static_assert(KAEMECU_WRITE == 0xC0085001, "KAEMECU_WRITE");
_Static_assert(KAEMECU_READ == 0xC0085002, "KAEMECU_READ");

#define KAEMECU_CONTROL_BASE 0x68000000UL
#define KAEMECU_CONTROL_SIZE 0x8000
#define KAEMECU_WINDOW_BASE 0x60000000UL
#define KAEMECU_WINDOW_SIZE 0x8000
#define KAEMECU_CS2_CONFIG 0x10
#define KAEMECU_NAND_CONTROL 0x60
/* Select-strobe mode, 8-bit bus, timing fields 0. */
#define KAEMECU_CS2_SELECT_STROBE_8BIT 0x80000000u
/* Chip select 2 is the first asynchronous chip select. */
#define KAEMECU_TIMING_CS 0

static kos_aemif_timing kfeco_aemif_timing = {
    .wsetup = 1,
    .wstrobe = 40,
    .whold = 10,
    .rsetup = 1,
    .rstrobe = 80,
    .rhold = 10,
    .ta = 20,
};

static struct KAEMECUDevice {
    struct kos_cdev* device;
    kos_iomem control;
    kos_iomem window;
    struct kos_clk* clock;
    struct kos_mutex lock;
    int open;
    int enabled;
    /* Regions this driver claimed, the only ones it releases. */
    int control_claimed;
    int window_claimed;
} kaemecu;

static void kaemecu_unmap(void) {
    if (kaemecu.window) {
        kos_iounmap(kaemecu.window);
        kaemecu.window = NULL;
    }
    if (kaemecu.control) {
        kos_iounmap(kaemecu.control);
        kaemecu.control = NULL;
    }
}

static void kaemecu_release_regions(void) {
    if (kaemecu.control_claimed)
        kos_release_mem_region(KAEMECU_CONTROL_BASE, KAEMECU_CONTROL_SIZE);
    if (kaemecu.window_claimed)
        kos_release_mem_region(KAEMECU_WINDOW_BASE, KAEMECU_WINDOW_SIZE);
    kaemecu.control_claimed = 0;
    kaemecu.window_claimed = 0;
}

static int KAEMECU_enable_device(void) {
    int error;

    if (kaemecu.enabled) {
        kos_warn("KAEMECU: already enabled!\n");
        return -ENODEV;
    }
    error = kos_cdev_add(kaemecu.device, KAEMECU_MAJOR, 0);
    if (error) {
        kos_warn("KAEMECU: error %d adding device\n", error);
        return -ENODEV;
    }
    if (!kos_request_mem_region(KAEMECU_CONTROL_BASE, KAEMECU_CONTROL_SIZE, "KAEMECU")) {
        kos_err("KAEMECU: memory region already claimed\n");
        kos_cdev_del(kaemecu.device);
        return -EBUSY;
    }
    kaemecu.control_claimed = 1;
    kaemecu.control = kos_ioremap(KAEMECU_CONTROL_BASE, KAEMECU_CONTROL_SIZE);
    if (!kaemecu.control) {
        kos_err("KAEMECU: could not remap registers memory region\n");
        kos_cdev_del(kaemecu.device);
        kaemecu_release_regions();
        return -EBUSY;
    }
    kaemecu.window_claimed =
        kos_request_mem_region(KAEMECU_WINDOW_BASE, KAEMECU_WINDOW_SIZE, "KAEMECUMEM");
    if (kaemecu.window_claimed)
        kaemecu.window = kos_ioremap(KAEMECU_WINDOW_BASE, KAEMECU_WINDOW_SIZE);
    if (!kaemecu.window) {
        kos_err("KAEMECU: could not remap memory region\n");
        kos_cdev_del(kaemecu.device);
        kaemecu_release_regions();
        kaemecu_unmap();
        return -EBUSY;
    }
    kaemecu.clock = kos_clk_get("aemif");
    if (kaemecu.clock)
        kos_clk_enable(kaemecu.clock);
    kos_writel(0, kaemecu.control + KAEMECU_NAND_CONTROL);
    kos_writel(KAEMECU_CS2_SELECT_STROBE_8BIT, kaemecu.control + KAEMECU_CS2_CONFIG);
    if (!kaemecu.clock ||
        kos_aemif_setup_timing(&kfeco_aemif_timing, kaemecu.control, KAEMECU_TIMING_CS) != 0) {
        kos_err("KAEMECU: can't get clock device\n");
        if (kaemecu.clock) {
            kos_clk_disable(kaemecu.clock);
            kos_clk_put(kaemecu.clock);
            kaemecu.clock = NULL;
        }
        kos_cdev_del(kaemecu.device);
        kaemecu_unmap();
        kaemecu_release_regions();
        return -ENODEV;
    }
    kos_mutex_init(&kaemecu.lock);
    kaemecu.enabled = 1;
    return 0;
}

int kaemecu_init(struct kos_cdev* device) {
    int error;

    kaemecu.device = device;
    kaemecu.control = NULL;
    kaemecu.window = NULL;
    kaemecu.clock = NULL;
    kaemecu.open = 0;
    kaemecu.enabled = 0;
    kaemecu.control_claimed = 0;
    kaemecu.window_claimed = 0;
    kos_mutex_init(&kaemecu.lock);
    error = kos_register_region(KAEMECU_MAJOR, 1, KAEMECU_NAME);
    if (error) {
        kos_warn("KAEMECU: can't register device major %i [%i]\n", KAEMECU_MAJOR, error);
        return -ENODEV;
    }
    /* The module stays loaded without its device. */
    KAEMECU_enable_device();
    return 0;
}

void kaemecu_exit(void) {
    if (kaemecu.enabled) {
        kaemecu.enabled = 0;
        kos_cdev_del(kaemecu.device);
        if (kaemecu.clock) {
            kos_clk_disable(kaemecu.clock);
            kos_clk_put(kaemecu.clock);
            kaemecu.clock = NULL;
        }
        kaemecu_unmap();
        kaemecu_release_regions();
    }
    kos_unregister_region(KAEMECU_MAJOR, 1);
}

int kaemecu_open(void) {
    int busy;

    if (kos_mutex_lock_interruptible(&kaemecu.lock))
        return -ERESTARTSYS;
    busy = kaemecu.open;
    kaemecu.open = 1;
    kos_mutex_unlock(&kaemecu.lock);
    return busy ? -EBUSY : 0;
}

void kaemecu_release(void) {
    kos_mutex_lock(&kaemecu.lock);
    kaemecu.open = 0;
    kos_mutex_unlock(&kaemecu.lock);
}

/* The register's window address; a record that cannot be read or an index
 * outside the window refuses the access. */
static long kaemecu_register(kos_uaddr arg, kos_iomem* address) {
    u32 index;

    if (kos_copy_from_user(&index, arg, sizeof(index)) != 0)
        return -EFAULT;
    if (index >= KAEMECU_REGISTERS || !kaemecu.enabled)
        return -EINVAL;
    *address = kaemecu.window + index * 4;
    return 0;
}

long kaemecu_ioctl(unsigned int cmd, kos_uaddr arg) {
    kos_iomem address = NULL;
    long result;
    u8 value = 0;

    if (cmd != KAEMECU_WRITE && cmd != KAEMECU_READ)
        return -EPERM;
    kos_mutex_lock(&kaemecu.lock);
    result = kaemecu_register(arg, &address);
    if (result == 0 && cmd == KAEMECU_WRITE) {
        result = kos_copy_from_user(&value, arg + 4, 1);
        if (result == 0)
            kos_writeb(value, address);
    } else if (result == 0) {
        result = kos_readb(address);
    }
    kos_mutex_unlock(&kaemecu.lock);
    return result;
}
