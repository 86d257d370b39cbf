#include "ROzozi/KList.h"

KList::~KList() {
    // Clear() is virtual, but a derived list has already run its own
    // destructor here; it clears its items itself.
    if (count > 0)
        KList::Clear();
}

void KList::Clear() {
    while (head)
        Remove(head);
}

KListNode* KList::New() {
    return new KListNode{};
}

KListNode* KList::Add(void* item) {
    KListNode* node = New();
    node->data = item;
    node->list = this;
    node->prev = tail;
    if (tail)
        tail->next = node;
    else
        head = node;
    tail = node;
    ++count;
    return node;
}

KListNode* KList::Insert(void* item, int index) {
    if (index < 0 || static_cast<uint32_t>(index) >= count)
        return Add(item);
    KListNode* before = Get(static_cast<unsigned>(index));
    KListNode* node = New();
    node->data = item;
    node->list = this;
    node->next = before;
    node->prev = before->prev;
    if (before->prev)
        before->prev->next = node;
    else
        head = node;
    before->prev = node;
    ++count;
    return node;
}

KListNode* KList::Get(unsigned int index) const {
    if (index >= count)
        return nullptr;
    if (index > count / 2) {
        KListNode* node = tail;
        for (unsigned i = count - 1; i > index; --i)
            node = node->prev;
        return node;
    }
    KListNode* node = head;
    for (unsigned i = 0; i < index; ++i)
        node = node->next;
    return node;
}

KListNode* KList::Set(int index, void* item) {
    if (index < 0)
        return nullptr;
    KListNode* node = Get(static_cast<unsigned>(index));
    if (node)
        node->data = item;
    return node;
}

void KList::Remove(KListNode* node) {
    // A node of another list would corrupt both lists when unlinked here.
    if (!node || node->list != this)
        return;
    if (node->prev)
        node->prev->next = node->next;
    else
        head = node->next;
    if (node->next)
        node->next->prev = node->prev;
    else
        tail = node->prev;
    if (count > 0)
        --count;
    delete node;
}

void KList::Remove(int index) {
    if (index < 0)
        return;
    Remove(Get(static_cast<unsigned>(index)));
}

void KList::ActivateSection(unsigned char on) {
    // A second activation keeps the lock a caller may be holding.
    if (on && !lock)
        lock = std::make_unique<std::recursive_mutex>();
    else if (!on)
        lock.reset();
    sections = on != 0;
}

void KList::Lock() {
    if (sections && lock)
        lock->lock();
}

void KList::Unlock() {
    if (sections && lock)
        lock->unlock();
}
