/* The kernel side of the packet offloader pelmo_am17_pol: its /dev/kpol
 * and module metadata around the driver's logic. */
#include "kos.h"

#include "kpol_core.h"
#include "kpol_fops.h"

KOS_MODULE(KPOL, kpol_init(&kpol_device, &kpol_offloader), kpol_exit(), "PELMO DaVinci POL Module");
