/*
 * The kernel services that the driver cores use, and nothing else: copies
 * from and to user space, locks, waits, interrupt sections, pin
 * multiplexing, GPIO, interrupts, register windows, memory regions, clocks,
 * the external-bus timing, character devices and delays.
 *
 * In a kernel build (__KERNEL__) each service is a thin inline over the
 * kernel's own call (kos_linux.h). Elsewhere the services are functions of
 * the system-on-chip stand-in (platform/soc), so that the same cores run in
 * user space under test.
 */
#ifndef PELMO_KOS_H
#define PELMO_KOS_H

#ifdef __KERNEL__
#include "kos_linux.h"
#else
#include "kos_host.h"
#endif

#endif
