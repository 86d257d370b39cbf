/* The kernel side of the packet offloader pelmo_am17_pol: its /dev/kpol
 * and module metadata around the driver's logic. */
#include "kos.h"

#include "kpol_core.h"
#include "kpol_fops.h"

static int __init KPOL_init(void) {
    return kpol_init(&kpol_device, &kpol_offloader);
}

static void __exit KPOL_exit(void) {
    kpol_exit();
}

module_init(KPOL_init);
module_exit(KPOL_exit);

MODULE_DESCRIPTION("PELMO DaVinci POL Module");
MODULE_LICENSE("GPL");
