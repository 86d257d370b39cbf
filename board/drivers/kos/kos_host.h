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

#ifdef __cplusplus
}
#endif

#endif
