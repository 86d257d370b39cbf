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

KOS_IOCTL_ENTRY(kgpio_file_ioctl, kgpio_ioctl(cmd, arg))

static const struct file_operations kgpio_fops = {
    .owner = THIS_MODULE,
    .open = kgpio_open,
    .release = kgpio_release,
    .read = kgpio_read,
    .write = kgpio_write,
    KOS_IOCTL_OPERATION(kgpio_file_ioctl),
};

static struct kos_cdev kgpio_device = {
    .fops = &kgpio_fops,
};

KOS_MODULE(KGPIO, kgpio_init(&kgpio_device), kgpio_exit(), "PELMO DaVinci GPIO Module");
