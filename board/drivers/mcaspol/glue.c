/* The kernel side of the combined serial audio port driver
 * pelmo_am17_mcaspol: /dev/kmcasp0 and /dev/kmcasp1 (no read or write: the
 * audio goes to the packet engine), the packet engine's /dev/kpol, and
 * module metadata around the drivers' logic. */
#include "kos.h"

#include "kmcasp_core.h"
#include "kpol_fops.h"

static int kmcasp_file_open(struct inode* inode, struct file* file) {
    return kmcasp_open(iminor(inode));
}

static int kmcasp_file_release(struct inode* inode, struct file* file) {
    return kmcasp_release(iminor(inode));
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
    return kmcasp_init(kmcasp_devices, &kpol_device, &kmcasp_offload);
}

static void __exit KMCASP_exit(void) {
    kmcasp_exit();
}

module_init(KMCASP_init);
module_exit(KMCASP_exit);

MODULE_DESCRIPTION("PELMO DaVinci MCASP Module");
MODULE_LICENSE("GPL");
