/* /dev/kpol's character device with its file operations. */
#ifndef PELMO_KPOL_FOPS_H
#define PELMO_KPOL_FOPS_H

#include "kos.h"

extern struct kos_cdev kpol_device;

#endif
