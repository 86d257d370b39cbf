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

KOS_IOCTL_ENTRY(kaemecu_file_ioctl, kaemecu_ioctl(cmd, arg))

static const struct file_operations kaemecu_fops = {
    .owner = THIS_MODULE,
    .open = kaemecu_file_open,
    .release = kaemecu_file_release,
    KOS_IOCTL_OPERATION(kaemecu_file_ioctl),
};

static struct kos_cdev kaemecu_device = {
    .fops = &kaemecu_fops,
};

KOS_MODULE(KAEMECU, kaemecu_init(&kaemecu_device), kaemecu_exit(), "PELMO DaVinci POL Module");
