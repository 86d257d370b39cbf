/*
 * Compile-only stand-ins of the DaVinci platform calls, so that the kernel
 * build of the drivers links against packaged headers. Never loaded: every
 * call refuses.
 */
#include <linux/errno.h>
#include <linux/module.h>

#include "compat.h"

int davinci_cfg_reg(unsigned long index) {
    return -ENODEV;
}
EXPORT_SYMBOL(davinci_cfg_reg);

void __iomem* davinci_ioremap(unsigned long phys, size_t size, unsigned int type) {
    return NULL;
}
EXPORT_SYMBOL(davinci_ioremap);

int davinci_aemif_setup_timing(struct davinci_aemif_timing* timing, void __iomem* base,
                               unsigned int cs) {
    return -ENODEV;
}
EXPORT_SYMBOL(davinci_aemif_setup_timing);

MODULE_DESCRIPTION("PELMO DaVinci platform calls for the compile check");
MODULE_LICENSE("GPL");
