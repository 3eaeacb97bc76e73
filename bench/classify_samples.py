#!/usr/bin/env python3
"""Sorts the window thread's samples of a bench_run profile into kinds of work.

Input: the output of `perf script -F ip,sym,dso --tid <main thread>` of a
perf record with call graphs (see profile-run.sh). Each sample goes to the
first kind whose markers appear anywhere in its stack, so painting that
runs inside a fetch's event pump counts as painting. Prints a table of the
shares of the samples taken during the runs (set-up left out).
"""
import collections, sys
stacks = [s for s in open(sys.argv[1]).read().split('\n\n') if s.strip()]
rules = [  # (kind, any of these in the stack), first match wins
  ("setup: loader, forum pages, expected text (not the run)", ["_dl_start", "_dl_relocate", "dl_main", "forum::", "Expected(", "ExpectedOutput", "ShowAndSettle"]),
  ("paint: text shaping (QTextEngine::shape*, harfbuzz)", ["QTextEngine::shape", "hb_shape"]),
  ("paint: glyph drawing (drawCachedGlyphs, alphaPenBlt)", ["drawCachedGlyphs", "drawTextItem", "alphaPenBlt"]),
  ("paint: scroll bar", ["QScrollBar::paintEvent"]),
  ("flush of the back buffer to the X server", ["QBackingStore::flush", "QWidgetRepaintManager::flush"]),
  ("paint: rest (backgrounds, fills, Qt's pool hand-off)", ["paintAndFlush", "sendPaintEvent", "drawWidget"]),
  ("regex (PCRE2-JIT and our wrapper)", ["RegexObject", "pcre2", "[JIT]", "CompiledRegex"]),
  ("code-page conversions (GBK<->UTF-16, UTF-8)", ["GbkToUtf16", "DecodeInto", "Utf8ToGbk", "Utf16To", "BytesToText", "PageText"]),
  ("output box append/wrap", ["OutputTextBox::Append", "OutputTextBox::Advance", "Wrapped", "AppendText"]),
  ("thread start per page (clone3, pthread_create)", ["clone3", "pthread_create", "StartWorker", "kernel_clone"]),
  ("event loop: poll, glib, timers, wake-ups", ["poll", "g_main_context", "QEventDispatcher", "QTimer", "processEvents", "futex", "WaitForWorker", "wakeUp"]),
  ("fetch bookkeeping on the main thread (FetchUrl, record)", ["FetchUrl", "RecordBuffer", "RequestRecord"]),
]
counts = collections.Counter()
for s in stacks:
    for kind, keys in rules:
        if any(k in s for k in keys):
            counts[kind] += 1
            break
    else:
        counts["other / stack not unwound"] += 1
total = sum(counts.values())
setup = counts.get(rules[0][0], 0)
print(f"{total} samples, {setup} in set-up; shares of the {total - setup} in the runs:")
for kind, n in counts.most_common():
    if kind == rules[0][0]: continue
    print(f"| {kind} | {100.0 * n / (total - setup):.1f} % |")
