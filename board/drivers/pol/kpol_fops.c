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

KOS_IOCTL_ENTRY(kpol_file_ioctl, kpol_ioctl(cmd, arg))

static const struct file_operations kpol_fops = {
    .owner = THIS_MODULE,
    .open = kpol_file_open,
    .release = kpol_file_release,
    .mmap = kpol_file_mmap,
    KOS_IOCTL_OPERATION(kpol_file_ioctl),
};

struct kos_cdev kpol_device = {
    .fops = &kpol_fops,
};
