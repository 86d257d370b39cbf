/* The kernel side of the older serial audio port driver pelmo_am17_mcasp:
 * /dev/kmcasp0 and /dev/kmcasp1 with read and write of the audio port,
 * and module metadata around the driver's logic. */
#include "kos.h"

#include "kmcasp_core.h"

static int kmcasp_file_open(struct inode* inode, struct file* file) {
    return kmcasp_open(iminor(inode));
}

static int kmcasp_file_release(struct inode* inode, struct file* file) {
    return kmcasp_release(iminor(inode));
}

static ssize_t kmcasp_file_read(struct file* file, char __user* buffer, size_t count,
                                loff_t* offset) {
    return kmcasp_read(iminor(file_inode(file)), (kos_uaddr)buffer, count);
}

static ssize_t kmcasp_file_write(struct file* file, const char __user* buffer, size_t count,
                                 loff_t* offset) {
    return kmcasp_write(iminor(file_inode(file)), (kos_uaddr)buffer, count);
}

#if LINUX_VERSION_CODE < KERNEL_VERSION(2, 6, 36)
static int kmcasp_locked_ioctl(struct inode* inode, struct file* file, unsigned int cmd,
                               unsigned long arg) {
    return kmcasp_ioctl(iminor(inode), cmd, arg);
}
#else
static long kmcasp_unlocked_ioctl(struct file* file, unsigned int cmd, unsigned long arg) {
    return kmcasp_ioctl(iminor(file_inode(file)), cmd, arg);
}
#endif

static const struct file_operations kmcasp_fops = {
    .owner = THIS_MODULE,
    .open = kmcasp_file_open,
    .release = kmcasp_file_release,
    .read = kmcasp_file_read,
    .write = kmcasp_file_write,
#if LINUX_VERSION_CODE < KERNEL_VERSION(2, 6, 36)
    .ioctl = kmcasp_locked_ioctl,
#else
    .unlocked_ioctl = kmcasp_unlocked_ioctl,
#endif
};

static struct kos_cdev kmcasp_devices[2] = {
    {.fops = &kmcasp_fops},
    {.fops = &kmcasp_fops},
};

static int __init KMCASP_init(void) {
    return kmcasp_init(kmcasp_devices, NULL, &kmcasp_plain);
}

static void __exit KMCASP_exit(void) {
    kmcasp_exit();
}

module_init(KMCASP_init);
module_exit(KMCASP_exit);

MODULE_DESCRIPTION("PELMO DaVinci MCASP Module");
MODULE_LICENSE("GPL");
