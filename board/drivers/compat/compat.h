/*
 * The DaVinci platform calls of the module's 2.6.33 kernel that the drivers
 * use and that the packaged kernel headers lack. On the module the kernel
 * provides them; for the compile check against other headers the compat
 * module exports them, so that every symbol of the drivers resolves.
 */
#ifndef PELMO_COMPAT_H
#define PELMO_COMPAT_H

#include <linux/bits.h>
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

/* The DaVinci EDMA interface and the on-chip SRAM pool. */
struct edmacc_param {
    unsigned int opt;
    unsigned int src;
    unsigned int a_b_cnt;
    unsigned int dst;
    unsigned int src_dst_bidx;
    unsigned int link_bcntrld;
    unsigned int src_dst_cidx;
    unsigned int ccnt;
};

enum address_mode { INCR = 0, FIFO = 1 };
enum fifo_width { W8BIT = 0, W16BIT = 1, W32BIT = 2 };
enum sync_dimension { ASYNC = 0, ABSYNC = 1 };
enum dma_event_q { EVENTQ_0 = 0, EVENTQ_1 = 1 };

#define TCINTEN BIT(20)
#define TCCMODE BIT(11)
#define EDMA_TCC(t) ((t) << 12)
#define EDMA_CTLR(i) ((i) >> 16)
#define EDMA_SLOT_ANY (-1)

int edma_alloc_channel(int channel, void (*callback)(unsigned channel, u16 ch_status, void* data),
                       void* data, enum dma_event_q queue);
void edma_free_channel(unsigned channel);
int edma_alloc_slot(unsigned ctlr, int slot);
void edma_free_slot(unsigned slot);
void edma_set_src(unsigned slot, dma_addr_t src_port, enum address_mode mode,
                  enum fifo_width width);
void edma_set_dest(unsigned slot, dma_addr_t dest_port, enum address_mode mode,
                   enum fifo_width width);
void edma_set_src_index(unsigned slot, s16 src_bidx, s16 src_cidx);
void edma_set_dest_index(unsigned slot, s16 dest_bidx, s16 dest_cidx);
void edma_set_transfer_params(unsigned slot, u16 acnt, u16 bcnt, u16 ccnt, u16 bcnt_rld,
                              enum sync_dimension sync_mode);
void edma_link(unsigned from, unsigned to);
void edma_write_slot(unsigned slot, const struct edmacc_param* params);
void edma_read_slot(unsigned slot, struct edmacc_param* params);
int edma_start(unsigned channel);
void edma_stop(unsigned channel);
void edma_clean_channel(unsigned channel);
void edma_clear_event(unsigned channel);

void* sram_alloc(size_t len, dma_addr_t* dma);
void sram_free(void* addr, size_t len);

#endif
