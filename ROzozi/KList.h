#pragma once
// The doubly linked list of untyped items behind the device, event and
// configuration-item lists, with an optional lock of its own (a "section").
// The list never owns its items; a derived list that does frees them in an
// override of Clear().

#include <cstdint>
#include <memory>
#include <mutex>

class KList;

struct KListNode {
    KListNode* next;
    KListNode* prev;
    void* data;   // the item; never freed by the list
    KList* list;  // the owning list
};

class KList {
public:
    KList() = default;
    virtual void Clear();
    virtual ~KList();
    KList(const KList&) = delete;
    KList& operator=(const KList&) = delete;

    // A new zeroed node, not linked anywhere.
    KListNode* New();
    KListNode* Add(void* item);
    // Inserts before the node at index; an index outside the list appends.
    KListNode* Insert(void* item, int index);
    KListNode* Get(unsigned int index) const;
    KListNode* Set(int index, void* item);
    void Remove(KListNode* node);
    void Remove(int index);

    void ActivateSection(unsigned char on);
    // The operations above take no lock: users bracket them with these.
    void Lock();
    void Unlock();

    uint32_t Count() const { return count; }
    KListNode* Head() const { return head; }
    KListNode* Tail() const { return tail; }
    bool HasSection() const { return sections; }

protected:
    uint32_t count = 0;
    bool sections = false;
    KListNode* head = nullptr;
    KListNode* tail = nullptr;
    std::unique_ptr<std::recursive_mutex> lock;
};
