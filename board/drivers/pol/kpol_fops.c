/* The file operations of /dev/kpol, shared by the two modules with a
 * packet engine: open, release, ioctl and the mapping of the ARM local
 * RAM around the driver's logic. */
#include "kos.h"

#include <linux/mm.h>

#include "kpol_core.h"
#include "kpol_fops.h"

#define KPOL_ARM_RAM_PFN (0xFFFF0000UL >> PAGE_SHIFT)

static int kpol_file_open(struct inode* inode, struct file* file) {
    return kpol_open();
}

static int kpol_file_release(struct inode* inode, struct file* file) {
    kpol_release();
    return 0;
}

static int kpol_file_mmap(struct file* file, struct vm_area_struct* vma) {
    unsigned long length = vma->vm_end - vma->vm_start;

    if (kpol_mmap_check(vma->vm_pgoff, length))
        return -EINVAL;
    vma->vm_page_prot = pgprot_writecombine(vma->vm_page_prot);
    if (remap_pfn_range(vma, vma->vm_start, KPOL_ARM_RAM_PFN + vma->vm_pgoff, length,
                        vma->vm_page_prot))
        return -EAGAIN;
    return 0;
}

#if LINUX_VERSION_CODE < KERNEL_VERSION(2, 6, 36)
static int kpol_locked_ioctl(struct inode* inode, struct file* file, unsigned int cmd,
                             unsigned long arg) {
    return kpol_ioctl(cmd, arg);
}
#else
static long kpol_unlocked_ioctl(struct file* file, unsigned int cmd, unsigned long arg) {
    return kpol_ioctl(cmd, arg);
}
#endif

static const struct file_operations kpol_fops = {
    .owner = THIS_MODULE,
    .open = kpol_file_open,
    .release = kpol_file_release,
    .mmap = kpol_file_mmap,
#if LINUX_VERSION_CODE < KERNEL_VERSION(2, 6, 36)
    .ioctl = kpol_locked_ioctl,
#else
    .unlocked_ioctl = kpol_unlocked_ioctl,
#endif
};

struct kos_cdev kpol_device = {
    .fops = &kpol_fops,
};
