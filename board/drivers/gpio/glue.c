/* The kernel side of /dev/kgpio: character device, file operations and
 * module metadata around the driver's logic. */
#include "kos.h"

#include "kgpio_core.h"

static int kgpio_open(struct inode* inode, struct file* file) {
    return 0;
}

static int kgpio_release(struct inode* inode, struct file* file) {
    return 0;
}

/* Reads and writes move nothing. */
static ssize_t kgpio_read(struct file* file, char __user* buffer, size_t count, loff_t* offset) {
    return count;
}

static ssize_t kgpio_write(struct file* file, const char __user* buffer, size_t count,
                           loff_t* offset) {
    return count;
}

#if LINUX_VERSION_CODE < KERNEL_VERSION(2, 6, 36)
static int kgpio_locked_ioctl(struct inode* inode, struct file* file, unsigned int cmd,
                              unsigned long arg) {
    return kgpio_ioctl(cmd, arg);
}
#else
/* No kernel-wide lock around the entry: the driver locks for itself. */
static long kgpio_unlocked_ioctl(struct file* file, unsigned int cmd, unsigned long arg) {
    return kgpio_ioctl(cmd, arg);
}
#endif

static const struct file_operations kgpio_fops = {
    .owner = THIS_MODULE,
    .open = kgpio_open,
    .release = kgpio_release,
    .read = kgpio_read,
    .write = kgpio_write,
#if LINUX_VERSION_CODE < KERNEL_VERSION(2, 6, 36)
    .ioctl = kgpio_locked_ioctl,
#else
    .unlocked_ioctl = kgpio_unlocked_ioctl,
#endif
};

static struct kos_cdev kgpio_device = {
    .fops = &kgpio_fops,
};

static int __init KGPIO_init(void) {
    return kgpio_init(&kgpio_device);
}

static void __exit KGPIO_exit(void) {
    kgpio_exit();
}

module_init(KGPIO_init);
module_exit(KGPIO_exit);

MODULE_DESCRIPTION("PELMO DaVinci GPIO Module");
MODULE_LICENSE("GPL");
