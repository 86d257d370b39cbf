/*
 * Compile-only stand-ins of the DaVinci platform calls, so that the kernel
 * build of the drivers links against packaged headers. Never loaded: every
 * call refuses.
 */
#include <linux/errno.h>
#include <linux/module.h>
#include <linux/string.h>

#include "compat.h"

/* The functions with a result return -ENODEV or NULL and the rest have empty bodies, so a driver
   linked against them takes its own error paths. No state is kept between calls. Each definition
   is followed by its export, which lets the module link step resolve that symbol for the drivers. */
int davinci_cfg_reg(unsigned long index) {
    return -ENODEV;
}
EXPORT_SYMBOL(davinci_cfg_reg);

void __iomem* davinci_ioremap(unsigned long phys, size_t size, unsigned int type) {
    /* The refusal is a null mapping, since a pointer result has no room for an errno here. */
    return NULL;
}
EXPORT_SYMBOL(davinci_ioremap);

int davinci_aemif_setup_timing(struct davinci_aemif_timing* timing, void __iomem* base,
                               unsigned int cs) {
    return -ENODEV;
}
EXPORT_SYMBOL(davinci_aemif_setup_timing);

/* The callback and its data are neither stored nor called. */
int edma_alloc_channel(int channel, void (*callback)(unsigned channel, u16 ch_status, void* data),
                       void* data, enum dma_event_q queue) {
    return -ENODEV;
}
EXPORT_SYMBOL(edma_alloc_channel);

void edma_free_channel(unsigned channel) {}
EXPORT_SYMBOL(edma_free_channel);

int edma_alloc_slot(unsigned ctlr, int slot) {
    return -ENODEV;
}
EXPORT_SYMBOL(edma_alloc_slot);

void edma_free_slot(unsigned slot) {}
EXPORT_SYMBOL(edma_free_slot);

void edma_set_src(unsigned slot, dma_addr_t src_port, enum address_mode mode,
                  enum fifo_width width) {}
EXPORT_SYMBOL(edma_set_src);

void edma_set_dest(unsigned slot, dma_addr_t dest_port, enum address_mode mode,
                   enum fifo_width width) {}
EXPORT_SYMBOL(edma_set_dest);

void edma_set_src_index(unsigned slot, s16 src_bidx, s16 src_cidx) {}
EXPORT_SYMBOL(edma_set_src_index);

void edma_set_dest_index(unsigned slot, s16 dest_bidx, s16 dest_cidx) {}
EXPORT_SYMBOL(edma_set_dest_index);

void edma_set_transfer_params(unsigned slot, u16 acnt, u16 bcnt, u16 ccnt, u16 bcnt_rld,
                              enum sync_dimension sync_mode) {}
EXPORT_SYMBOL(edma_set_transfer_params);

void edma_link(unsigned from, unsigned to) {}
EXPORT_SYMBOL(edma_link);

void edma_write_slot(unsigned slot, const struct edmacc_param* params) {}
EXPORT_SYMBOL(edma_write_slot);

void edma_read_slot(unsigned slot, struct edmacc_param* params) {
    /* The caller's record is cleared because this function cannot report a failure; otherwise the
       caller would read whatever its memory held before. */
    memset(params, 0, sizeof(*params));
}
EXPORT_SYMBOL(edma_read_slot);

int edma_start(unsigned channel) {
    return -ENODEV;
}
EXPORT_SYMBOL(edma_start);

void edma_stop(unsigned channel) {}
EXPORT_SYMBOL(edma_stop);

void edma_clean_channel(unsigned channel) {}
EXPORT_SYMBOL(edma_clean_channel);

void edma_clear_event(unsigned channel) {}
EXPORT_SYMBOL(edma_clear_event);

void* sram_alloc(size_t len, dma_addr_t* dma) {
    /* The bus address behind dma is left unwritten, so a caller has to test the returned pointer
       before it uses that address. */
    return NULL;
}
EXPORT_SYMBOL(sram_alloc);

void sram_free(void* addr, size_t len) {}
EXPORT_SYMBOL(sram_free);

MODULE_DESCRIPTION("PELMO DaVinci platform calls for the compile check");
/* The kernel build expects a licence string in every module, and a GPL one keeps the kernel from
   being marked as tainted. */
MODULE_LICENSE("GPL");
