/* The driver services in user space: functions of the system-on-chip
 * stand-in (platform/soc). Included through kos.h only. */
#ifndef PELMO_KOS_HOST_H
#define PELMO_KOS_HOST_H

#include <errno.h>
#include <linux/ioctl.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#ifndef ERESTARTSYS
#define ERESTARTSYS 512
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;
typedef int16_t s16;
typedef uint64_t u64;
typedef unsigned long kos_uaddr;
typedef void* kos_iomem;

/* A kernel log line; level 4 warning, 3 error. */
void kos_log(int level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
#define kos_warn(fmt, ...) kos_log(4, fmt, ##__VA_ARGS__)
#define kos_err(fmt, ...) kos_log(3, fmt, ##__VA_ARGS__)
#define kos_info(fmt, ...) kos_log(6, fmt, ##__VA_ARGS__)

int kos_copy_from_user(void* to, kos_uaddr from, unsigned long n);
int kos_copy_to_user(kos_uaddr to, const void* from, unsigned long n);

struct kos_mutex {
    void* impl;
};
void kos_mutex_init(struct kos_mutex* m);
void kos_mutex_lock(struct kos_mutex* m);
int kos_mutex_lock_interruptible(struct kos_mutex* m);
void kos_mutex_unlock(struct kos_mutex* m);

struct kos_waitq {
    void* impl;
};
void kos_waitq_init(struct kos_waitq* q);
void kos_wake_up(struct kos_waitq* q);
long kos_wait(struct kos_waitq* q, int (*done)(void*), void* arg, unsigned long ticks);

unsigned long kos_irq_save(void);
void kos_irq_restore(unsigned long flags);

int kos_cfg_reg(unsigned long mux);
int kos_gpio_request(unsigned int gpio, const char* label);
void kos_gpio_free(unsigned int gpio);
int kos_gpio_direction_input(unsigned int gpio);
int kos_gpio_direction_output(unsigned int gpio, int value);
int kos_gpio_get_value(unsigned int gpio);
void kos_gpio_set_value(unsigned int gpio, int value);
int kos_gpio_to_irq(unsigned int gpio);

typedef int kos_irqreturn;
#define KOS_IRQ_HANDLED 1
typedef kos_irqreturn (*kos_irq_handler)(int irq, void* dev);
int kos_request_irq(unsigned int irq, kos_irq_handler handler, const char* name, void* dev);
int kos_irq_set_falling(unsigned int irq);
void kos_free_irq(unsigned int irq, void* dev);

kos_iomem kos_ioremap(unsigned long phys, size_t size);
void kos_iounmap(kos_iomem address);
u32 kos_readl(kos_iomem address);
void kos_writel(u32 value, kos_iomem address);
u8 kos_readb(kos_iomem address);
void kos_writeb(u8 value, kos_iomem address);

int kos_request_mem_region(unsigned long phys, size_t size, const char* name);
void kos_release_mem_region(unsigned long phys, size_t size);

struct kos_clk;
struct kos_clk* kos_clk_get(const char* name);
int kos_clk_enable(struct kos_clk* clock);
void kos_clk_disable(struct kos_clk* clock);
void kos_clk_put(struct kos_clk* clock);

/* The kernel's AEMIF timing record, in nanoseconds. */
typedef struct {
    u8 wsetup, wstrobe, whold, rsetup, rstrobe, rhold, ta;
} kos_aemif_timing;
int kos_aemif_setup_timing(kos_aemif_timing* timing, kos_iomem base, unsigned int cs);

struct kos_cdev {
    const void* fops;
};
int kos_register_region(unsigned int major, unsigned int count, const char* name);
void kos_unregister_region(unsigned int major, unsigned int count);
int kos_cdev_add(struct kos_cdev* device, unsigned int major, unsigned int minor);
void kos_cdev_del(struct kos_cdev* device);

/* Zeroed kernel memory taken without sleeping, and its bus address. */
void* kos_kzalloc_atomic(size_t size);
void kos_kfree(void* memory);
u32 kos_virt_to_bus(void* memory);
/* A register window that the board kernel maps at a fixed address. */
kos_iomem kos_fixed_iomem(unsigned long address);

/* Kernel threads: started at once; a stop waits for the function's end. */
struct kos_task;
struct kos_task* kos_kthread_run(int (*fn)(void*), void* arg, const char* name);
int kos_kthread_stop(struct kos_task* task);
int kos_kthread_should_stop(void);
void kos_msleep_interruptible(unsigned int ms);

void kos_udelay(unsigned long us);
void kos_msleep(unsigned int ms);

/* Whether a range of user memory may be written (copies may still fail). */
int kos_access_ok(kos_uaddr address, unsigned long n);

/* Sleeping kernel memory. */
void* kos_kzalloc(size_t size);

/* Completions: one complete() lets one wait through. */
struct kos_completion {
    struct kos_waitq queue;
    int done;
};
void kos_init_completion(struct kos_completion* c);
void kos_reinit_completion(struct kos_completion* c);
void kos_complete(struct kos_completion* c);
/* 0 once completed, -ERESTARTSYS when a signal came first. */
int kos_wait_for_completion_interruptible(struct kos_completion* c);

/* An interrupt whose handler runs with interrupts disabled. */
int kos_request_irq_disabled(unsigned int irq, kos_irq_handler handler, const char* name,
                             void* dev);

/* The DaVinci EDMA controller: channels (tied to an event), parameter
 * slots (PaRAM sets of 32 bytes) and links between slots. */
struct kos_edma_param {
    u32 opt;
    u32 src;
    u32 a_b_cnt;
    u32 dst;
    u32 src_dst_bidx;
    u32 link_bcntrld;
    u32 src_dst_cidx;
    u32 ccnt;
};
typedef void (*kos_edma_callback)(unsigned channel, u16 status, void* data);
#define KOS_EDMA_COMPLETE 1
#define KOS_EDMA_SLOT_ANY (-1)
#define KOS_EDMA_TCINTEN (1u << 20)
#define KOS_EDMA_TCCMODE (1u << 11)
#define KOS_EDMA_TCC(x) ((u32)((x)&0x3f) << 12)
#define KOS_EDMA_TCC_MASK (0x3fu << 12)
int kos_edma_alloc_channel(int event, kos_edma_callback callback, void* data, int queue);
void kos_edma_free_channel(unsigned channel);
unsigned kos_edma_controller(unsigned channel);
int kos_edma_alloc_slot(unsigned controller, int slot);
void kos_edma_free_slot(unsigned slot);
/* A-synchronised transfers of acnt bytes, bcnt times, ccnt frames. */
void kos_edma_set_transfer_params(unsigned slot, u16 acnt, u16 bcnt, u16 ccnt, u16 bcnt_rld);
void kos_edma_set_src(unsigned slot, u32 bus_address);
void kos_edma_set_dest(unsigned slot, u32 bus_address);
void kos_edma_set_src_index(unsigned slot, s16 bidx, s16 cidx);
void kos_edma_set_dest_index(unsigned slot, s16 bidx, s16 cidx);
void kos_edma_read_slot(unsigned slot, struct kos_edma_param* param);
void kos_edma_write_slot(unsigned slot, const struct kos_edma_param* param);
void kos_edma_link(unsigned from, unsigned to);
int kos_edma_start(unsigned channel);
void kos_edma_stop(unsigned channel);
void kos_edma_clear_event(unsigned channel);
void kos_edma_clean_channel(unsigned channel);

/* The on-chip SRAM pool: memory and its bus address. */
void* kos_sram_alloc(size_t size, u32* bus);
void kos_sram_free(void* memory, size_t size);

#ifdef __cplusplus
}
#endif

#endif
