#include "output/event_channel.h"

#include <cstdlib>

#include "cycle/cycle_record.h"

namespace kx {

int registerEventChannel(CycleRecord* cycle, unsigned eventId, ChannelFunction function,
                         ChannelFunction pcfFunction, int enabled) {
  (void)enabled;
  notifyHost(cycle, 131);
  EventChannel** link = &cycle->channels;
  while (*link && (*link)->eventId < eventId) link = &(*link)->next;
  EventChannel* ch = *link;
  if (!ch || ch->eventId != eventId) {
    ch = static_cast<EventChannel*>(std::calloc(1, sizeof(EventChannel)));
    if (!ch) {
      notifyHost(cycle, 139);
      return 0;
    }
    ch->eventId = static_cast<std::uint16_t>(eventId);
    ch->next = *link;
    *link = ch;
  }
  ch->enabled = 1;
  ch->function = function;
  ch->pcfFunction = pcfFunction;
  notifyHost(cycle, 139);
  return 1;
}

static EventChannel* findChannel(CycleRecord* cycle, unsigned eventId) {
  for (EventChannel* ch = cycle->channels; ch; ch = ch->next)
    if (ch->eventId == eventId) return ch;
  return nullptr;
}

int addEventListener(CycleRecord* cycle, unsigned eventId, ListenerFunction function, void* data,
                     ListenerFunction pcfFunction, void* pcfData) {
  EventChannel* ch = findChannel(cycle, eventId);
  if (!ch || (!function && !pcfFunction)) return 0;
  auto* l = static_cast<EventListener*>(std::calloc(1, sizeof(EventListener)));
  if (!l) return 0;
  l->function = function;
  l->data = data;
  l->pcfFunction = pcfFunction;
  l->pcfData = pcfData;
  EventListener** link = &ch->listeners;
  while (*link) link = &(*link)->next;
  *link = l;
  return 1;
}

void freeEventChannels(CycleRecord* cycle) {
  EventChannel* ch = cycle->channels;
  while (ch) {
    EventListener* l = ch->listeners;
    while (l) {
      EventListener* n = l->next;
      std::free(l);
      l = n;
    }
    EventChannel* next = ch->next;
    std::free(ch);
    ch = next;
  }
  cycle->channels = nullptr;
}

int dispatchRecord(CycleRecord* cycle, unsigned eventId, OutputRecord* record) {
  if (!cycle || !record) return 0;
  if (cycle->firstRecordPending) {
    cycle->firstRecordPending = 0;
    notifyHost(cycle, 312);
  }
  EventChannel* ch = findChannel(cycle, eventId);
  if (!ch || !ch->enabled) return 0;
  ChannelFunction fn = cycle->pcfMode ? ch->pcfFunction : ch->function;
  int r = fn ? fn(cycle, record) : 0;
  for (EventListener* l = ch->listeners; l; l = l->next) {
    if (cycle->pcfMode) {
      if (l->pcfFunction) l->pcfFunction(cycle, record, l->pcfData);
    } else if (l->function) {
      l->function(cycle, record, l->data);
    }
  }
  return r;
}

}  // namespace kx
