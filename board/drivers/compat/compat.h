/*
 * The DaVinci platform calls of the module's 2.6.33 kernel that the drivers
 * use and that the packaged kernel headers lack. On the module the kernel
 * provides them; for the compile check against other headers the compat
 * module exports them, so that every symbol of the drivers resolves.
 */
#ifndef PELMO_COMPAT_H
#define PELMO_COMPAT_H

#include <linux/types.h>

struct davinci_aemif_timing {
    u8 wsetup;
    u8 wstrobe;
    u8 whold;
    u8 rsetup;
    u8 rstrobe;
    u8 rhold;
    u8 ta;
};

int davinci_cfg_reg(unsigned long index);
void __iomem* davinci_ioremap(unsigned long phys, size_t size, unsigned int type);
int davinci_aemif_setup_timing(struct davinci_aemif_timing* timing, void __iomem* base,
                               unsigned int cs);

#endif
