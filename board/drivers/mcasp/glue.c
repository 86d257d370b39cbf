/* The kernel side of the older serial audio port driver pelmo_am17_mcasp:
 * /dev/kmcasp0 and /dev/kmcasp1 with read and write of the audio port,
 * and module metadata around the driver's logic. */
#include "kos.h"

#include "kmcasp_glue.h"

static ssize_t kmcasp_file_read(struct file* file, char __user* buffer, size_t count,
                                loff_t* offset) {
    return kmcasp_read(iminor(file_inode(file)), (kos_uaddr)buffer, count);
}

static ssize_t kmcasp_file_write(struct file* file, const char __user* buffer, size_t count,
                                 loff_t* offset) {
    return kmcasp_write(iminor(file_inode(file)), (kos_uaddr)buffer, count);
}

static const struct file_operations kmcasp_fops = {
    KMCASP_PORT_OPERATIONS,
    .read = kmcasp_file_read,
    .write = kmcasp_file_write,
};

KMCASP_MODULE(kmcasp_fops, NULL, &kmcasp_plain);
