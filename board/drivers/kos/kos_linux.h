/* The driver services over the Linux kernel. Included through kos.h only. */
#ifndef PELMO_KOS_LINUX_H
#define PELMO_KOS_LINUX_H

#include <linux/cdev.h>
#include <linux/completion.h>
#include <linux/clk.h>
#include <linux/delay.h>
#include <linux/errno.h>
#include <linux/fs.h>
#include <linux/gpio.h>
#include <linux/interrupt.h>
#include <linux/io.h>
#include <linux/kthread.h>
#include <linux/ioctl.h>
#include <linux/ioport.h>
#include <linux/irq.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/printk.h>
#include <linux/sched.h>
#include <linux/slab.h>
#include <linux/string.h>
#include <linux/types.h>
#include <linux/uaccess.h>
#include <linux/version.h>
#include <linux/wait.h>

#include "compat.h"

#if LINUX_VERSION_CODE < KERNEL_VERSION(3, 9, 0)
/* Kernels before 3.9 have no file_inode(), so the same inode is reached through the dentry. The
   newer ioctl entry below and the read and write entries in glue.c take the minor number from it. */
#define file_inode(file) ((file)->f_path.dentry->d_inode)
#endif

/* User addresses travel through the cores as plain integers and become __user pointers only inside
   the copy and access wrappers, so a core can't dereference one by accident. */
typedef unsigned long kos_uaddr;
typedef void __iomem* kos_iomem;

/* The level is glued to the front by string concatenation, so fmt has to be a string literal. The
   ## drops the comma when a message has no arguments. */
#define kos_warn(fmt, ...) printk(KERN_WARNING fmt, ##__VA_ARGS__)
#define kos_err(fmt, ...) printk(KERN_ERR fmt, ##__VA_ARGS__)
#define kos_info(fmt, ...) printk(KERN_INFO fmt, ##__VA_ARGS__)

/* copy_from_user returns the number of bytes it could not copy, not an error code. Any shortfall
   becomes -EFAULT here, and part of the destination may have been overwritten by then. It can
   sleep on a page fault, so it belongs in process context. */
static inline int kos_copy_from_user(void* to, kos_uaddr from, unsigned long n) {
    return copy_from_user(to, (const void __user*)from, n) ? -EFAULT : 0;
}

static inline int kos_copy_to_user(kos_uaddr to, const void* from, unsigned long n) {
    return copy_to_user((void __user*)to, from, n) ? -EFAULT : 0;
}

struct kos_mutex {
    struct mutex mutex;
};

/* mutex_init keeps one static lockdep key for each place it is expanded, and here that place is
   this wrapper. With lock debugging on, mutexes set up by one driver core therefore count as one
   class, and taking one while holding another would be reported. */
static inline void kos_mutex_init(struct kos_mutex* m) {
    mutex_init(&m->mutex);
}

static inline void kos_mutex_lock(struct kos_mutex* m) {
    mutex_lock(&m->mutex);
}

/* A signal gives -ERESTARTSYS, which lets the kernel restart the system call. The mutex is then
   not held, so the caller must return without unlocking it. */
static inline int kos_mutex_lock_interruptible(struct kos_mutex* m) {
    return mutex_lock_interruptible(&m->mutex) ? -ERESTARTSYS : 0;
}

static inline void kos_mutex_unlock(struct kos_mutex* m) {
    mutex_unlock(&m->mutex);
}

struct kos_waitq {
    wait_queue_head_t head;
};

static inline void kos_waitq_init(struct kos_waitq* q) {
    init_waitqueue_head(&q->head);
}

/* Wakes interruptible sleepers, which is how kos_wait sleeps. The state that done() tests has to
   be changed before this call, or the sleeper finds nothing new and goes back to sleep. It may be
   called from an interrupt handler. */
static inline void kos_wake_up(struct kos_waitq* q) {
    wake_up_interruptible(&q->head);
}

/* Sleeps interruptibly until done(arg) holds or ticks have passed (0: no
 * limit): > 0 done, 0 timed out, -ERESTARTSYS a signal came. */
static inline long kos_wait(struct kos_waitq* q, int (*done)(void*), void* arg,
                            unsigned long ticks) {
    long left;

    /* wait_event_interruptible returns 0 when the condition holds, which would read as a timeout
       to the caller, so 0 is turned into 1. A negative result passes through unchanged. */
    if (ticks == 0) {
        left = wait_event_interruptible(q->head, done(arg));
        return left ? left : 1;
    }
    /* Returns the jiffies left, at least 1 when done(arg) holds: a wait of 10 that ends after 4
       gives about 6. done() may run several times while the task is already marked as sleeping, so
       it must not sleep or have side effects. */
    return wait_event_interruptible_timeout(q->head, done(arg), ticks);
}

/* Turns interrupts off on the local processor only and hands back their former state. Sections can
   nest: an inner restore puts back "off", and the outermost one turns them on again. */
static inline unsigned long kos_irq_save(void) {
    unsigned long flags;

    local_irq_save(flags);
    return flags;
}

static inline void kos_irq_restore(unsigned long flags) {
    local_irq_restore(flags);
}

static inline int kos_cfg_reg(unsigned long mux) {
    return davinci_cfg_reg(mux);
}

static inline int kos_gpio_request(unsigned int gpio, const char* label) {
    return gpio_request(gpio, label);
}

static inline void kos_gpio_free(unsigned int gpio) {
    gpio_free(gpio);
}

static inline int kos_gpio_direction_input(unsigned int gpio) {
    return gpio_direction_input(gpio);
}

/* The level is set together with the direction, so the pin doesn't first drive some other value. */
static inline int kos_gpio_direction_output(unsigned int gpio, int value) {
    return gpio_direction_output(gpio, value);
}

static inline int kos_gpio_get_value(unsigned int gpio) {
    return gpio_get_value(gpio);
}

static inline void kos_gpio_set_value(unsigned int gpio, int value) {
    gpio_set_value(gpio, value);
}

/* The result may be a negative error. Test it before passing it to kos_request_irq, whose unsigned
   parameter would turn it into a huge interrupt number. */
static inline int kos_gpio_to_irq(unsigned int gpio) {
    return gpio_to_irq(gpio);
}

typedef irqreturn_t kos_irqreturn;
#define KOS_IRQ_HANDLED IRQ_HANDLED
typedef kos_irqreturn (*kos_irq_handler)(int irq, void* dev);

/* With no thread function the handler does its whole work in interrupt context and must not sleep.
   Flags of 0 mean the line isn't shared, and the trigger type stays as it was, which is why
   kos_irq_set_falling is a separate call. */
static inline int kos_request_irq(unsigned int irq, kos_irq_handler handler, const char* name,
                                  void* dev) {
    return request_threaded_irq(irq, handler, NULL, 0, name, dev);
}

static inline int kos_irq_set_falling(unsigned int irq) {
#if LINUX_VERSION_CODE < KERNEL_VERSION(2, 6, 39)
    return set_irq_type(irq, IRQ_TYPE_EDGE_FALLING);
#else
    return irq_set_irq_type(irq, IRQ_TYPE_EDGE_FALLING);
#endif
}

/* dev must be the pointer given at the request. The call waits for a handler that is still
   running, so it must not be made from that handler. */
static inline void kos_free_irq(unsigned int irq, void* dev) {
    free_irq(irq, dev);
}

static inline kos_iomem kos_ioremap(unsigned long phys, size_t size) {
    return davinci_ioremap(phys, size, 0);
}

static inline void kos_iounmap(kos_iomem address) {
    iounmap(address);
}

/* The raw accessors neither swap bytes nor add a memory barrier. Code that needs ordinary memory
   to be settled before a register access has to order the two itself. */
static inline u32 kos_readl(kos_iomem address) {
    return __raw_readl(address);
}

static inline void kos_writel(u32 value, kos_iomem address) {
    __raw_writel(value, address);
}

static inline u8 kos_readb(kos_iomem address) {
    return __raw_readb(address);
}

static inline void kos_writeb(u8 value, kos_iomem address) {
    __raw_writeb(value, address);
}

/* Returns 1 when the region was claimed and 0 when it is taken, the reverse of the 0-for-success
   results of most services here. KMCASP_enable_device tests it with a plain "not". */
static inline int kos_request_mem_region(unsigned long phys, size_t size, const char* name) {
    return request_mem_region(phys, size, name) != NULL;
}

static inline void kos_release_mem_region(unsigned long phys, size_t size) {
    release_mem_region(phys, size);
}

/* Never defined: the name is only an opaque pointer type, cast to and from the kernel's struct
   clk. */
struct kos_clk;

/* clk_get reports failure as an encoded error pointer, which a NULL test would miss. It becomes
   NULL here, at the price of the error code. The lookup goes by name alone, without a device. */
static inline struct kos_clk* kos_clk_get(const char* name) {
    struct clk* clock = clk_get(NULL, name);

    return IS_ERR(clock) ? NULL : (struct kos_clk*)clock;
}

static inline int kos_clk_enable(struct kos_clk* clock) {
    return clk_enable((struct clk*)clock);
}

static inline void kos_clk_disable(struct kos_clk* clock) {
    clk_disable((struct clk*)clock);
}

static inline void kos_clk_put(struct kos_clk* clock) {
    clk_put((struct clk*)clock);
}

typedef struct davinci_aemif_timing kos_aemif_timing;

static inline int kos_aemif_setup_timing(kos_aemif_timing* timing, kos_iomem base,
                                         unsigned int cs) {
    return davinci_aemif_setup_timing(timing, base, cs);
}

/* The caller fills in fops before kos_cdev_add, which hands it to cdev_init. The structure must
   stay in place for as long as the device is registered. */
struct kos_cdev {
    struct cdev cdev;
    const struct file_operations* fops;
};

/* Takes the minors 0 to count - 1 of a fixed major: a count of 2 covers minors 0 and 1. */
static inline int kos_register_region(unsigned int major, unsigned int count, const char* name) {
    return register_chrdev_region(MKDEV(major, 0), count, name);
}

static inline void kos_unregister_region(unsigned int major, unsigned int count) {
    unregister_chrdev_region(MKDEV(major, 0), count);
}

/* The owner keeps the module loaded while a file is open. The device is live as soon as cdev_add
   succeeds, so an open can arrive before the caller has finished its own setup. */
static inline int kos_cdev_add(struct kos_cdev* device, unsigned int major, unsigned int minor) {
    cdev_init(&device->cdev, device->fops);
    device->cdev.owner = THIS_MODULE;
    return cdev_add(&device->cdev, MKDEV(major, minor), 1);
}

static inline void kos_cdev_del(struct kos_cdev* device) {
    cdev_del(&device->cdev);
}

/* The ioctl entry of a character device, in the interface of the kernel
 * built against: before 2.6.36 .ioctl, called under the kernel-wide lock;
 * after it .unlocked_ioctl, since each driver core locks for itself. The
 * entry returns `call`, an expression of the device's `minor`, `cmd` and
 * `arg`. KOS_IOCTL_OPERATION(entry) is its row of the file operations. */
#if LINUX_VERSION_CODE < KERNEL_VERSION(2, 6, 36)
#define KOS_IOCTL_ENTRY(entry, call)                                                          \
    static int entry(struct inode* inode, struct file* file, unsigned int cmd,               \
                     unsigned long arg) {                                                     \
        const unsigned int minor = iminor(inode);                                             \
        (void)minor;                                                                          \
        return (call);                                                                        \
    }
#define KOS_IOCTL_OPERATION(entry) .ioctl = entry
#else
/* This interface passes no inode, so the minor comes from the open file. The cast to void keeps
   the compiler quiet for an entry whose call doesn't use it. */
#define KOS_IOCTL_ENTRY(entry, call)                                                          \
    static long entry(struct file* file, unsigned int cmd, unsigned long arg) {               \
        const unsigned int minor = iminor(file_inode(file));                                  \
        (void)minor;                                                                          \
        return (call);                                                                        \
    }
#define KOS_IOCTL_OPERATION(entry) .unlocked_ioctl = entry
#endif

/* The module's load runs `load` (an int expression, its result) and its
 * unload `unload`; the module metadata names it. */
#define KOS_MODULE(name, load, unload, description)                                           \
    static int __init name##_init(void) {                                                     \
        return (load);                                                                        \
    }                                                                                         \
    static void __exit name##_exit(void) {                                                    \
        unload;                                                                               \
    }                                                                                         \
    module_init(name##_init);                                                                 \
    module_exit(name##_exit);                                                                 \
    MODULE_DESCRIPTION(description);                                                          \
    MODULE_LICENSE("GPL")

/* GFP_ATOMIC never sleeps, so this also works in interrupt context, but it fails sooner when
   memory is short. NULL has to be handled. */
static inline void* kos_kzalloc_atomic(size_t size) {
    return kzalloc(size, GFP_ATOMIC);
}

/* kfree ignores NULL. kmcasp_free_audio relies on that after an allocation that got only one
   buffer of a pair. */
static inline void kos_kfree(void* memory) {
    kfree(memory);
}

/* Valid only for directly mapped memory such as kmalloc returns, not for vmalloc or ioremap
   addresses. No cache maintenance happens here. */
static inline u32 kos_virt_to_bus(void* memory) {
    return (u32)virt_to_phys(memory);
}

/* A mere cast of an address that is already mapped. Nothing was mapped here, so the result must
   not go to kos_iounmap. */
static inline kos_iomem kos_fixed_iomem(unsigned long address) {
    return (kos_iomem)address;
}

struct kos_task;

/* The name goes in as an argument of "%s", so a percent sign in it is not taken as a format. An
   encoded error pointer becomes NULL. */
static inline struct kos_task* kos_kthread_run(int (*fn)(void*), void* arg, const char* name) {
    struct task_struct* task = kthread_run(fn, arg, "%s", name);

    return IS_ERR(task) ? NULL : (struct kos_task*)task;
}

/* Sets the stop flag, wakes the thread and waits until its function returns. The function has to
   poll kos_kthread_should_stop, or this call blocks for good. */
static inline int kos_kthread_stop(struct kos_task* task) {
    return kthread_stop((struct task_struct*)task);
}

static inline int kos_kthread_should_stop(void) {
    return kthread_should_stop();
}

/* A signal ends the sleep early and the time left is dropped, so callers can't count on the full
   delay. */
static inline void kos_msleep_interruptible(unsigned int ms) {
    msleep_interruptible(ms);
}

/* Busy-waits and is meant for short delays: large values can overflow its arithmetic. Longer waits
   use kos_msleep, which sleeps and so needs process context. */
static inline void kos_udelay(unsigned long us) {
    udelay(us);
}

static inline void kos_msleep(unsigned int ms) {
    msleep(ms);
}

/* Checks only that the range lies in user space, not that its pages are present or writable.
   Nonzero means it passed. Kernel 5.0 dropped the access type argument. */
static inline int kos_access_ok(kos_uaddr address, unsigned long n) {
#if LINUX_VERSION_CODE < KERNEL_VERSION(5, 0, 0)
    return access_ok(VERIFY_WRITE, (void __user*)address, n);
#else
    return access_ok((void __user*)address, n);
#endif
}

static inline void* kos_kzalloc(size_t size) {
    return kzalloc(size, GFP_KERNEL);
}

struct kos_completion {
    struct completion completion;
};

static inline void kos_init_completion(struct kos_completion* c) {
    init_completion(&c->completion);
}

/* Resets the count of completions. It has to run before the work that will complete is started, or
   that completion is wiped out and the wait never ends. The older macro takes the structure
   itself, the newer function its address. */
static inline void kos_reinit_completion(struct kos_completion* c) {
#if LINUX_VERSION_CODE < KERNEL_VERSION(3, 13, 0)
    INIT_COMPLETION(c->completion);
#else
    reinit_completion(&c->completion);
#endif
}

/* Callable from interrupt context. The completion is counted, so one that arrives before the wait
   begins is not lost. */
static inline void kos_complete(struct kos_completion* c) {
    complete(&c->completion);
}

static inline int kos_wait_for_completion_interruptible(struct kos_completion* c) {
    return wait_for_completion_interruptible(&c->completion) ? -ERESTARTSYS : 0;
}

/* Kernels without IRQF_DISABLED run handlers with interrupts off anyway, so flags of 0 keep the
   same promise there. */
static inline int kos_request_irq_disabled(unsigned int irq, kos_irq_handler handler,
                                           const char* name, void* dev) {
#ifdef IRQF_DISABLED
    return request_threaded_irq(irq, handler, NULL, IRQF_DISABLED, name, dev);
#else
    return request_threaded_irq(irq, handler, NULL, 0, name, dev);
#endif
}

/* A macro rather than a wrapper structure, so that struct kos_edma_param is the kernel's own type
   and needs no cast or copy in the slot calls below. */
#define kos_edma_param edmacc_param
typedef void (*kos_edma_callback)(unsigned channel, u16 status, void* data);
/* The EDMA callback status of a completed transfer. */
#define KOS_EDMA_COMPLETE 1
#define KOS_EDMA_SLOT_ANY EDMA_SLOT_ANY
#define KOS_EDMA_TCINTEN TCINTEN
#define KOS_EDMA_TCCMODE TCCMODE
#define KOS_EDMA_TCC(x) EDMA_TCC(x)
#define KOS_EDMA_TCC_MASK EDMA_TCC(0x3f)

static inline int kos_edma_alloc_channel(int event, kos_edma_callback callback, void* data,
                                         int queue) {
    return edma_alloc_channel(event, callback, data, (enum dma_event_q)queue);
}

static inline void kos_edma_free_channel(unsigned channel) {
    edma_free_channel(channel);
}

/* The channel number carries its controller. Slots to be linked to a channel must come from that
   same controller. */
static inline unsigned kos_edma_controller(unsigned channel) {
    return EDMA_CTLR(channel);
}

static inline int kos_edma_alloc_slot(unsigned controller, int slot) {
    return edma_alloc_slot(controller, slot);
}

static inline void kos_edma_free_slot(unsigned slot) {
    edma_free_slot(slot);
}

/* ASYNC moves acnt bytes for each event: acnt 1, bcnt 20, ccnt 1 is twenty events of one byte
   each. */
static inline void kos_edma_set_transfer_params(unsigned slot, u16 acnt, u16 bcnt, u16 ccnt,
                                                u16 bcnt_rld) {
    edma_set_transfer_params(slot, acnt, bcnt, ccnt, bcnt_rld, ASYNC);
}

/* INCR advances the address inside one acnt burst. The step from burst to burst comes from the
   index calls below. */
static inline void kos_edma_set_src(unsigned slot, u32 bus_address) {
    edma_set_src(slot, bus_address, INCR, W8BIT);
}

static inline void kos_edma_set_dest(unsigned slot, u32 bus_address) {
    edma_set_dest(slot, bus_address, INCR, W8BIT);
}

static inline void kos_edma_set_src_index(unsigned slot, s16 bidx, s16 cidx) {
    edma_set_src_index(slot, bidx, cidx);
}

static inline void kos_edma_set_dest_index(unsigned slot, s16 bidx, s16 cidx) {
    edma_set_dest_index(slot, bidx, cidx);
}

static inline void kos_edma_read_slot(unsigned slot, struct edmacc_param* param) {
    edma_read_slot(slot, param);
}

static inline void kos_edma_write_slot(unsigned slot, const struct edmacc_param* param) {
    edma_write_slot(slot, param);
}

/* When `from` is used up the controller loads `to` in its place. Linking the last slot back to the
   first makes a ring that runs without software. */
static inline void kos_edma_link(unsigned from, unsigned to) {
    edma_link(from, to);
}

static inline int kos_edma_start(unsigned channel) {
    return edma_start(channel);
}

static inline void kos_edma_stop(unsigned channel) {
    edma_stop(channel);
}

static inline void kos_edma_clear_event(unsigned channel) {
    edma_clear_event(channel);
}

static inline void kos_edma_clean_channel(unsigned channel) {
    edma_clean_channel(channel);
}

/* dma_addr_t can be wider than u32, so the address is taken in a local of the right type and then
   narrowed. Starting from 0 gives *bus a defined value even when no memory was found. */
static inline void* kos_sram_alloc(size_t size, u32* bus) {
    dma_addr_t address = 0;
    void* memory = sram_alloc(size, &address);

    *bus = (u32)address;
    return memory;
}

/* The pool doesn't remember sizes, so the size must equal the one given to kos_sram_alloc. */
static inline void kos_sram_free(void* memory, size_t size) {
    sram_free(memory, size);
}

#endif
