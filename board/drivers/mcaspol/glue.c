/* The kernel side of the combined serial audio port driver
 * pelmo_am17_mcaspol: /dev/kmcasp0 and /dev/kmcasp1 (no read or write: the
 * audio goes to the packet engine), the packet engine's /dev/kpol, and
 * module metadata around the drivers' logic. */
#include "kos.h"

#include "kmcasp_glue.h"
#include "kpol_fops.h"

static const struct file_operations kmcasp_fops = {
    KMCASP_PORT_OPERATIONS,
};

KMCASP_MODULE(kmcasp_fops, &kpol_device, &kmcasp_offload);
