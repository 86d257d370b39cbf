/* What the kernel sides of the two serial audio port modules share: the
 * opening, release and control of /dev/kmcasp0 and /dev/kmcasp1, and the
 * module around them. Included by each module's glue.c alone. */
#ifndef PELMO_KMCASP_GLUE_H
#define PELMO_KMCASP_GLUE_H

#include "kos.h"

#include "kmcasp_core.h"

static int kmcasp_file_open(struct inode* inode, struct file* file) {
    return kmcasp_open(iminor(inode));
}

static int kmcasp_file_release(struct inode* inode, struct file* file) {
    return kmcasp_release(iminor(inode));
}

KOS_IOCTL_ENTRY(kmcasp_file_ioctl, kmcasp_ioctl(minor, cmd, arg))

/* The rows of a port's file operations that both modules have. */
#define KMCASP_PORT_OPERATIONS                                                                \
    .owner = THIS_MODULE, .open = kmcasp_file_open, .release = kmcasp_file_release,           \
    KOS_IOCTL_OPERATION(kmcasp_file_ioctl)

/* The module: both ports with the file operations `operations`, the packet
 * engine's device `pol` (NULL without one) and the audio path `audio`. */
#define KMCASP_MODULE(operations, pol, audio)                                                       \
    static struct kos_cdev kmcasp_devices[2] = {                                              \
        {.fops = &(operations)},                                                                    \
        {.fops = &(operations)},                                                                    \
    };                                                                                        \
    KOS_MODULE(KMCASP, kmcasp_init(kmcasp_devices, pol, audio), kmcasp_exit(),               \
               "PELMO DaVinci MCASP Module")

#endif
