/* The kernel side of /dev/kaemecu: character device, file operations and
 * module metadata around the driver's logic. */
#include "kos.h"

#include "kaemecu_core.h"

static int kaemecu_file_open(struct inode* inode, struct file* file) {
    return kaemecu_open();
}

static int kaemecu_file_release(struct inode* inode, struct file* file) {
    kaemecu_release();
    return 0;
}

#if LINUX_VERSION_CODE < KERNEL_VERSION(2, 6, 36)
static int kaemecu_locked_ioctl(struct inode* inode, struct file* file, unsigned int cmd,
                                unsigned long arg) {
    return kaemecu_ioctl(cmd, arg);
}
#else
/* No kernel-wide lock around the entry: the driver locks for itself. */
static long kaemecu_unlocked_ioctl(struct file* file, unsigned int cmd, unsigned long arg) {
    return kaemecu_ioctl(cmd, arg);
}
#endif

static const struct file_operations kaemecu_fops = {
    .owner = THIS_MODULE,
    .open = kaemecu_file_open,
    .release = kaemecu_file_release,
#if LINUX_VERSION_CODE < KERNEL_VERSION(2, 6, 36)
    .ioctl = kaemecu_locked_ioctl,
#else
    .unlocked_ioctl = kaemecu_unlocked_ioctl,
#endif
};

static struct kos_cdev kaemecu_device = {
    .fops = &kaemecu_fops,
};

static int __init KAEMECU_init(void) {
    return kaemecu_init(&kaemecu_device);
}

static void __exit KAEMECU_exit(void) {
    kaemecu_exit();
}

module_init(KAEMECU_init);
module_exit(KAEMECU_exit);

MODULE_DESCRIPTION("PELMO DaVinci POL Module");
MODULE_LICENSE("GPL");
