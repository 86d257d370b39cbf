/* The serial audio port drivers' logic, called by their kernel glue or by
 * the harness. One core serves both drivers: the combined driver
 * pelmo_am17_mcaspol (the audio port feeds the packet engine hosted in the
 * same module) and the older pelmo_am17_mcasp (the audio port is read and
 * written from user space); a profile tells them apart. */
#ifndef PELMO_KMCASP_CORE_H
#define PELMO_KMCASP_CORE_H

#include "kos.h"

#ifdef __cplusplus
extern "C" {
#endif

struct kmcasp_profile;
extern const struct kmcasp_profile kmcasp_offload; /* pelmo_am17_mcaspol */
extern const struct kmcasp_profile kmcasp_plain;   /* pelmo_am17_mcasp */

/* Module load: devices holds the two minors' character devices; engine
 * the packet-engine device of the combined driver (unused by the older).
 * 0 or a negative errno. */
int kmcasp_init(struct kos_cdev* devices, struct kos_cdev* engine,
                const struct kmcasp_profile* profile);
void kmcasp_exit(void);
int kmcasp_open(unsigned int minor);
int kmcasp_release(unsigned int minor);
long kmcasp_ioctl(unsigned int minor, unsigned int cmd, kos_uaddr arg);
/* The older driver's audio port: one user buffer per call; the count or a
 * negative errno. */
long kmcasp_read(unsigned int minor, kos_uaddr buffer, unsigned long count);
long kmcasp_write(unsigned int minor, kos_uaddr buffer, unsigned long count);

#ifdef __cplusplus
}
#endif

#endif
