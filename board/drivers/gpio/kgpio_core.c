/*
 * The GPIO driver: a table of configured pins, a falling-edge interrupt
 * wait on one of them, and three bit-serial protocols run in the kernel
 * over the GPIO controller's registers.
 */
#include "kgpio_core.h"

#include "kgpio.h"

/* Runs the pin commands that user space sends by ioctl, keeping one table of configured pins and
   one interrupt owner in the static kgpio state. kgpio_ioctl takes the driver lock and dispatches
   on the command number. Descriptor commands pass through a wrapper that copies the record in,
   runs the handler and copies the record back. Serial commands copy their own records, look the
   pins up in the same table and write the controller's registers directly. A pin therefore has to
   be configured first, and the handle returned then names it in later commands. */
_Static_assert(KGPIO_IOC_CONFIGURE == 0xC01C4B01, "KGPIO_IOC_CONFIGURE");
/* The number is built from its parts: 0xC0 for read and write, 0x1C for a record of 28 bytes
   (seven 32-bit fields), 0x4B for 'K' and 0x02 for the command. A changed record size would change
   the number user space relies on, and the build stops here instead. */
_Static_assert(KGPIO_IOC_FREE == 0xC01C4B02, "KGPIO_IOC_FREE");
_Static_assert(KGPIO_IOC_GET == 0xC01C4B04, "KGPIO_IOC_GET");
_Static_assert(KGPIO_IOC_SET == 0xC01C4B08, "KGPIO_IOC_SET");
_Static_assert(KGPIO_IOC_REQUEST_IRQ == 0xC01C4B10, "KGPIO_IOC_REQUEST_IRQ");
_Static_assert(KGPIO_IOC_FREE_IRQ == 0xC01C4B20, "KGPIO_IOC_FREE_IRQ");
_Static_assert(KGPIO_IOC_WAIT_IRQ == 0xC01C4B40, "KGPIO_IOC_WAIT_IRQ");
_Static_assert(KGPIO_IOC_SERIAL_TX == 0xC0104B80, "KGPIO_IOC_SERIAL_TX");
/* Size 0x18 is 24 bytes: four pin addresses, the count and the data address. */
_Static_assert(KGPIO_IOC_SERIAL_TXRX == 0xC0184B81, "KGPIO_IOC_SERIAL_TXRX");
_Static_assert(KGPIO_IOC_SERIAL_SPI == 0xC0184B82, "KGPIO_IOC_SERIAL_SPI");

/* The GPIO controller of the AM17xx and its register blocks, one per pair
 * of 16-pin banks. */
#define KGPIO_CONTROLLER_BASE 0x01E26000UL
#define KGPIO_CONTROLLER_SIZE 0x1000
/* Five register blocks of 32 pins each; this limit and kgpio_bank_blocks have to change together,
   or the lookup would index past the array. */
#define KGPIO_SERIAL_GPIOS 160
#define KGPIO_SET_DATA 0x8
#define KGPIO_CLR_DATA 0xC
#define KGPIO_IN_DATA 0x10

static const unsigned int kgpio_bank_blocks[] = {0x10, 0x38, 0x60, 0x88, 0xB0};

static struct KGPIODevice {
    /* Slots handed out since load; never decreases. */
    unsigned int used;
    struct kos_cdev* device;
    /* 0 means no edge is pending, 1 that a waiter is armed, and a negative value that edges came
       with no waiter. The handler changes it too and cannot take the mutex, so the wait updates it
       with interrupts off. */
    int irq_count;
    int irq_requested;
    struct kos_waitq irq_queue;
    /* A table index that has meaning only while irq_requested is set, since 0 is also a valid
       handle. */
    int irq_owner;
    kos_iomem registers;
    /* Serialises the table, the count and the interrupt state: the ioctl
     * entry does not run under a kernel-wide lock. */
    struct kos_mutex lock;
    struct KgpioDescriptor table[KGPIO_SLOTS];
} kgpio;

static void kgpio_zero(void* memory, unsigned long size) {
    unsigned char* bytes = memory;

    while (size--)
        *bytes++ = 0;
}

/* Turns a caller's handle into its table entry, or NULL for a handle never given out or already
   freed. Callers take the pin number from the entry, not from the caller's record. */
static struct KgpioDescriptor* kgpio_slot(const struct KgpioDescriptor* descriptor) {
    if (descriptor->handle >= kgpio.used || descriptor->handle >= KGPIO_SLOTS)
        return NULL;
    if (!kgpio.table[descriptor->handle].in_use)
        return NULL;
    return &kgpio.table[descriptor->handle];
}

static long kgpio_configure(struct KgpioDescriptor* descriptor) {
    unsigned int n = kgpio.used;
    unsigned int i;
    struct KgpioDescriptor* slot;
    char label[16];
    int failed;

    /* Only the mux value is compared, and only with entries in use, so a freed entry does not
       block configuring the same mux again. */
    for (i = 0; i < kgpio.used; i++)
        if (kgpio.table[i].in_use && kgpio.table[i].mux == descriptor->mux)
            return -EINVAL;
    /* Slots are not reused after a free until the module is reloaded. */
    if (n >= KGPIO_SLOTS)
        return -ENOSPC;
    slot = &kgpio.table[n];
    *slot = *descriptor;
    /* The caller's own in_use value is dropped, so an entry whose setup fails below stays
       inactive. */
    slot->in_use = 0;
    if (kos_cfg_reg(descriptor->mux) != 0)
        return -EINVAL;
    snprintf(label, sizeof(label), "kgpio.%i", (int)n);
    if (kos_gpio_request(descriptor->gpio, label) != 0)
        return -EINVAL;
    /* Any non-zero direction means output; the first level is passed along with the direction
       instead of being set in a later step. */
    if (descriptor->direction)
        failed = kos_gpio_direction_output(descriptor->gpio, descriptor->value ? 1 : 0);
    else
        failed = kos_gpio_direction_input(descriptor->gpio);
    if (failed) {
        /* Gives the pin back, so that a later attempt can request it again. */
        kos_gpio_free(descriptor->gpio);
        return -EINVAL;
    }
    slot->handle = n;
    slot->in_use = 1;
    *descriptor = *slot;
    /* The count advances only after every step has succeeded, so a failed attempt leaves slot n
       for the next one. */
    kgpio.used = n + 1;
    return 0;
}

static long kgpio_free(struct KgpioDescriptor* descriptor) {
    struct KgpioDescriptor* slot = kgpio_slot(descriptor);

    if (!slot)
        return -EINVAL;
    kos_gpio_free(slot->gpio);
    /* This also clears in_use, after which kgpio_slot refuses the handle. The used count stays, so
       the other handles keep their meaning. */
    kgpio_zero(slot, sizeof(*slot));
    kgpio_zero(descriptor, sizeof(*descriptor));
    return 0;
}

static long kgpio_get(struct KgpioDescriptor* descriptor) {
    struct KgpioDescriptor* slot = kgpio_slot(descriptor);

    if (!slot)
        return -EINVAL;
    slot->value = kos_gpio_get_value(slot->gpio) ? 1 : 0;
    *descriptor = *slot;
    return 0;
}

static long kgpio_set(struct KgpioDescriptor* descriptor) {
    struct KgpioDescriptor* slot = kgpio_slot(descriptor);

    if (!slot)
        return -EINVAL;
    slot->value = descriptor->value;
    /* The entry keeps the caller's value as given, while the pin gets only 0 or 1. */
    kos_gpio_set_value(slot->gpio, slot->value ? 1 : 0);
    return 0;
}

static kos_irqreturn KGPIO_global_irq_handler(int irq, void* dev) {
    unsigned long flags = kos_irq_save();

    (void)irq;
    (void)dev;
    /* Only the step from 1 to 0 wakes the sleeper. With nobody armed, an edge takes 0 to -1, and
       the next wait returns at once. */
    if (--kgpio.irq_count == 0)
        kos_wake_up(&kgpio.irq_queue);
    kos_irq_restore(flags);
    return KOS_IRQ_HANDLED;
}

static long kgpio_request_irq(struct KgpioDescriptor* descriptor) {
    struct KgpioDescriptor* slot = kgpio_slot(descriptor);
    int irq;

    /* A single interrupt is supported, so a second request fails until the first is freed. */
    if (kgpio.irq_requested || !descriptor->in_use || !slot)
        return -EINVAL;
    irq = kos_gpio_to_irq(slot->gpio);
    if (irq < 0 || kos_request_irq(irq, KGPIO_global_irq_handler, "kgpio_global_irq", &kgpio) != 0)
        return -EINVAL;
    kos_irq_set_falling(irq);
    kgpio.irq_owner = (int)slot->handle;
    kgpio.irq_count = 0;
    kos_waitq_init(&kgpio.irq_queue);
    kgpio.irq_requested = 1;
    return 0;
}

/* The owner of the interrupt, when the caller names it. */
static struct KgpioDescriptor* kgpio_irq_slot(const struct KgpioDescriptor* descriptor) {
    struct KgpioDescriptor* owner;

    if (!kgpio.irq_requested)
        return NULL;
    owner = &kgpio.table[kgpio.irq_owner];
    if (!owner->in_use || !descriptor->in_use || descriptor->handle != owner->handle)
        return NULL;
    return owner;
}

static void kgpio_release_irq(struct KgpioDescriptor* owner) {
    /* The &kgpio argument has to be the one given to kos_request_irq, because it identifies the
       handler to remove. */
    kos_free_irq(kos_gpio_to_irq(owner->gpio), &kgpio);
    kgpio.irq_owner = 0;
    kgpio.irq_count = 0;
    kgpio.irq_requested = 0;
}

static long kgpio_free_irq(struct KgpioDescriptor* descriptor) {
    struct KgpioDescriptor* owner = kgpio_irq_slot(descriptor);

    if (!owner)
        return -EINVAL;
    kgpio_release_irq(owner);
    return 0;
}

static int kgpio_edge_came(void* unused) {
    (void)unused;
    /* The test is not for exactly 0, because a further edge may take the count to -1 before the
       sleeper runs. */
    return kgpio.irq_count <= 0;
}

/* Called with the driver lock held; sleeps without it. */
static long kgpio_wait_irq(struct KgpioDescriptor* descriptor) {
    unsigned long flags;
    long waited;

    if (!kgpio_irq_slot(descriptor))
        return -EINVAL;
    /* Interrupts stay off from the test to the arming; an edge in between would take the count to
       -1 and then be overwritten by 1. */
    flags = kos_irq_save();
    if (kgpio.irq_count < 0) {
        /* Edges came while nobody waited. */
        kgpio.irq_count = 0;
        kos_irq_restore(flags);
        return KGPIO_WAIT_EDGE;
    }
    kgpio.irq_count = 1;
    kos_irq_restore(flags);
    /* Other commands can run during the sleep. The lock is taken again afterwards because
       kgpio_ioctl unlocks it on return. */
    kos_mutex_unlock(&kgpio.lock);
    waited = kos_wait(&kgpio.irq_queue, kgpio_edge_came, NULL, descriptor->irq_timeout);
    kos_mutex_lock(&kgpio.lock);
    if (waited > 0)
        return KGPIO_WAIT_EDGE;
    return waited == 0 ? KGPIO_WAIT_TIMEOUT : KGPIO_WAIT_SIGNAL;
}

/* A pin of a serial command: its register block and bit. */
struct kgpio_pin {
    kos_iomem block;
    u32 bit;
};

/* Resolves a user-space descriptor to a register block and bit. The errno goes out through error,
   and the return value only tells success from failure. */
static int kgpio_serial_pin(kos_uaddr address, struct kgpio_pin* pin, long* error) {
    struct KgpioDescriptor descriptor;
    struct KgpioDescriptor* slot;

    if (kos_copy_from_user(&descriptor, address, sizeof(descriptor)) != 0) {
        *error = -EFAULT;
        return -1;
    }
    slot = kgpio_slot(&descriptor);
    /* Pins above 159 have no register block. */
    if (!slot || slot->gpio >= KGPIO_SERIAL_GPIOS || !kgpio.registers) {
        *error = -EINVAL;
        return -1;
    }
    /* For example, pin 40 gives index 1, so block offset 0x38, and bit 8, so mask 0x100. */
    pin->block = kgpio.registers + kgpio_bank_blocks[slot->gpio / 32];
    pin->bit = 1u << (slot->gpio % 32);
    return 0;
}

static void kgpio_drive(const struct kgpio_pin* pin, int high) {
    /* Setting and clearing have separate registers in which only the written 1 bits act, so the
       other pins of the block need no read and write back. */
    kos_writel(pin->bit, pin->block + (high ? KGPIO_SET_DATA : KGPIO_CLR_DATA));
}

static u32 kgpio_level(const struct kgpio_pin* pin) {
    return (kos_readl(pin->block + KGPIO_IN_DATA) & pin->bit) ? 1 : 0;
}

static long kgpio_serial_tx(kos_uaddr arg) {
    struct KgpioSerialTx record;
    struct kgpio_pin clock, data;
    long error = 0;
    u32 i;

    if (kos_copy_from_user(&record, arg, sizeof(record)) != 0)
        return -EFAULT;
    if (kgpio_serial_pin(record.clock, &clock, &error) ||
        kgpio_serial_pin(record.data, &data, &error))
        return error;
    /* Bytes are fetched one by one as they are sent, so a bad address in the middle returns
       -EFAULT after the earlier bytes have gone out. A count of 0 moves no pin. */
    for (i = 0; i < record.count; i++) {
        u8 byte;
        int bit;

        if (kos_copy_from_user(&byte, record.bytes + i, 1) != 0)
            return -EFAULT;
        for (bit = 7; bit >= 0; bit--) {
            /* The highest bit goes first, and data is set before the clock rises; the clock is
               left low after each bit. */
            kgpio_drive(&data, (byte >> bit) & 1);
            kgpio_drive(&clock, 1);
            kgpio_drive(&clock, 0);
        }
    }
    return 0;
}

/* Copies in the record of a four-pin command and resolves its pins: 0, or
 * the command's error. */
static long kgpio_serial4_begin(kos_uaddr arg, struct KgpioSerial4* record,
                                struct kgpio_pin pins[4]) {
    long error = 0;
    int i;

    if (kos_copy_from_user(record, arg, sizeof(*record)) != 0)
        return -EFAULT;
    for (i = 0; i < 4; i++)
        if (kgpio_serial_pin(record->pins[i], &pins[i], &error))
            return error;
    return 0;
}

/* Clock, strobe, data out, data in: the modem-control logic's byte link. */
static u32 kgpio_exchange_byte(const struct kgpio_pin pins[4], u32 byte) {
    u32 received = 0;
    int bit;

    for (bit = 7; bit >= 0; bit--) {
        kgpio_drive(&pins[0], 1);
        /* The strobe is high only around the last bit's falling clock edge, which marks the end of
           the byte. */
        if (bit == 0)
            kgpio_drive(&pins[1], 1);
        kgpio_drive(&pins[2], (byte >> bit) & 1);
        kgpio_drive(&pins[0], 0);
        if (bit == 0)
            kgpio_drive(&pins[1], 0);
        /* Data in is sampled after the clock has fallen; eight shifts leave the first received bit
           in bit 7. */
        received = (received << 1) | kgpio_level(&pins[3]);
    }
    return received;
}

/* Clock, chip select, data out, data in: one 16-bit word in SPI mode 3
 * (clock idle high, data out changed on the falling edge, data in sampled
 * after the rising one). */
static u32 kgpio_exchange_word(const struct kgpio_pin pins[4], u32 word) {
    u32 received = 0;
    int bit;

    /* The delays add up to at least 40 + 4 + 16 * 4 + 4 = 112 microseconds per word, spent with
       the driver lock held. */
    kos_udelay(40);
    kgpio_drive(&pins[1], 0);
    kos_udelay(4);
    for (bit = 15; bit >= 0; bit--) {
        kgpio_drive(&pins[0], 0);
        kgpio_drive(&pins[2], (word >> bit) & 1);
        kos_udelay(2);
        /* The last pass leaves the clock high, which is the idle level the next word starts from. */
        kgpio_drive(&pins[0], 1);
        received = (received << 1) | kgpio_level(&pins[3]);
        kos_udelay(2);
    }
    kos_udelay(4);
    kgpio_drive(&pins[1], 1);
    return received;
}

/* Runs a four-pin command over its data, units of one or two bytes each
 * replaced in place by what was received; data out ends low. */
static long kgpio_serial4(kos_uaddr arg, unsigned int unit,
                          u32 (*exchange)(const struct kgpio_pin pins[4], u32 value)) {
    struct KgpioSerial4 record;
    struct kgpio_pin pins[4];
    long error = kgpio_serial4_begin(arg, &record, pins);
    u32 i;

    if (error)
        return error;
    for (i = 0; i < record.count; i++) {
        /* With a unit of 2, the fourth word (i = 3) lies at data + 6. The unit must not exceed the
           two bytes of the local buffer. */
        const kos_uaddr at = record.data + (kos_uaddr)unit * i;
        u8 bytes[2] = {0, 0};
        u32 value;

        if (kos_copy_from_user(bytes, at, unit) != 0)
            return -EFAULT;
        /* Words are in the module's (little-endian) order. */
        value = unit == 1 ? bytes[0] : (u32)bytes[0] | ((u32)bytes[1] << 8);
        value = exchange(pins, value);
        bytes[0] = (u8)value;
        bytes[1] = (u8)(value >> 8);
        /* Each result is stored before the next unit is read, so after a fault the earlier units
           already hold received data. */
        if (kos_copy_to_user(at, bytes, unit) != 0)
            return -EFAULT;
    }
    kgpio_drive(&pins[2], 0);
    return 0;
}

typedef long (*kgpio_descriptor_command)(struct KgpioDescriptor* descriptor);

/* Handlers work on a kernel copy of the record, and a failing handler leaves the user's record as
   it was. */
static long kgpio_descriptor_call(kgpio_descriptor_command command, kos_uaddr arg) {
    struct KgpioDescriptor descriptor;
    long result;

    if (kos_copy_from_user(&descriptor, arg, sizeof(descriptor)) != 0)
        return -EFAULT;
    result = command(&descriptor);
    /* The wait results 1 and 2 are not errors, so they pass this test and are returned after the
       copy back. */
    if (result < 0)
        return result;
    if (kos_copy_to_user(arg, &descriptor, sizeof(descriptor)) != 0)
        return -EFAULT;
    return result;
}

/* An unknown command number thus gives 0, provided that arg points to a record that can be read
   and written. */
static long kgpio_unknown(struct KgpioDescriptor* descriptor) {
    (void)descriptor;
    return 0;
}

static long kgpio_dispatch(unsigned int cmd, kos_uaddr arg) {
    switch (cmd) {
        case KGPIO_IOC_CONFIGURE:
            return kgpio_descriptor_call(kgpio_configure, arg);
        case KGPIO_IOC_FREE:
            return kgpio_descriptor_call(kgpio_free, arg);
        case KGPIO_IOC_GET:
            return kgpio_descriptor_call(kgpio_get, arg);
        case KGPIO_IOC_SET:
            return kgpio_descriptor_call(kgpio_set, arg);
        case KGPIO_IOC_REQUEST_IRQ:
            return kgpio_descriptor_call(kgpio_request_irq, arg);
        case KGPIO_IOC_FREE_IRQ:
            return kgpio_descriptor_call(kgpio_free_irq, arg);
        case KGPIO_IOC_WAIT_IRQ:
            return kgpio_descriptor_call(kgpio_wait_irq, arg);
        case KGPIO_IOC_SERIAL_TX:
            return kgpio_serial_tx(arg);
        case KGPIO_IOC_SERIAL_TXRX:
            /* The unit size has to match the exchange function: one byte here, two for the 16-bit
               words below. */
            return kgpio_serial4(arg, 1, kgpio_exchange_byte);
        case KGPIO_IOC_SERIAL_SPI:
            return kgpio_serial4(arg, 2, kgpio_exchange_word);
        default:
            /* Any other command copies a descriptor in and out. */
            return kgpio_descriptor_call(kgpio_unknown, arg);
    }
}

long kgpio_ioctl(unsigned int cmd, kos_uaddr arg) {
    long result;

    /* The lock is held for the whole command, so a long serial transfer delays all other callers;
       only the interrupt wait releases it for a time. */
    kos_mutex_lock(&kgpio.lock);
    result = kgpio_dispatch(cmd, arg);
    kos_mutex_unlock(&kgpio.lock);
    return result;
}

int kgpio_init(struct kos_cdev* device) {
    int error;

    /* Clearing comes first, since it would wipe the lock and the wait queue if they were already
       set up. */
    kgpio_zero(&kgpio, sizeof(kgpio));
    kos_mutex_init(&kgpio.lock);
    kos_waitq_init(&kgpio.irq_queue);
    error = kos_register_region(KGPIO_MAJOR, 1, KGPIO_NAME);
    if (error) {
        kos_warn("kgpio: can't register device major %i [%i]\n", KGPIO_MAJOR, error);
        return -ENODEV;
    }
    error = kos_cdev_add(device, KGPIO_MAJOR, 0);
    if (error) {
        kos_warn("kgpio.%i: error %d adding device\n", 0, error);
        /* Undoes the registration above, so that a failed load does not keep the major number. */
        kos_unregister_region(KGPIO_MAJOR, 1);
        return -ENODEV;
    }
    kgpio.device = device;
    /* A failed mapping does not fail the load: the serial commands then return -EINVAL, while the
       others do not use this mapping. */
    kgpio.registers = kos_ioremap(KGPIO_CONTROLLER_BASE, KGPIO_CONTROLLER_SIZE);
    return 0;
}

void kgpio_exit(void) {
    unsigned int i;

    for (i = 0; i < kgpio.used; i++) {
        struct KgpioDescriptor* slot = &kgpio.table[i];

        /* The interrupt goes before its pin, because its number is derived from the pin still
           recorded in the slot. */
        if (kgpio.irq_requested && kgpio.irq_owner == (int)i)
            kgpio_release_irq(slot);
        if (slot->in_use)
            kos_gpio_free(slot->gpio);
    }
    if (kgpio.registers)
        kos_iounmap(kgpio.registers);
    kos_cdev_del(kgpio.device);
    kos_unregister_region(KGPIO_MAJOR, 1);
}
