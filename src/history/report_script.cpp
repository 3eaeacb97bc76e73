/*
 * Holds the script that the report page embeds and derives, from the same text, the policy source
 * that allows it. An edit to the script therefore changes its hash with it. The script keeps the
 * sort column, direction and filter text in one state object: clicks and typing change it, update
 * the table and write it to the address, and on opening the address is read back before the table
 * is touched.
 */
#include "history/report_script.h"

#include <QByteArray>
#include <QCryptographicHash>

namespace velkaro {

// Rows are sorted from the order the page was written in, with the original index as tie-break, so
// equal cells keep that order in both directions. An empty number cell counts as minus infinity:
// first when ascending, last when descending. Clicking the sorted column again flips it; another
// column starts ascending. An unknown sort key gives column -1, which leaves the rows alone. The
// filter looks only in cells 1 and 2, so those must stay the name and user name.
const std::string& ReportScript() {
  // The raw string begins with a line break right after its opening, and that break is part of the
  // script and of its hash.
  static const std::string script = R"js(
(function () {
  'use strict';
  var table = document.getElementById('members');
  var filter = document.getElementById('filter');
  var shown = document.getElementById('shown');
  if (!table || !filter || !shown) return;
  var body = table.tBodies[0];
  var heads = Array.prototype.slice.call(table.tHead.rows[0].cells);
  var rows = Array.prototype.slice.call(body.rows);
  var state = { column: -1, descending: false, text: '' };

  function columnNamed(key) {
    for (var i = 0; i < heads.length; i++) if (heads[i].getAttribute('data-key') === key) return i;
    return -1;
  }
  function ordered() {
    if (state.column < 0) return rows;
    var numeric = heads[state.column].getAttribute('data-type') === 'number';
    var sign = state.descending ? -1 : 1;
    var keys = rows.map(function (row, index) {
      var text = row.cells[state.column].textContent;
      return { row: row, index: index,
               value: numeric ? (text === '' ? -Infinity : Number(text)) : text };
    });
    keys.sort(function (a, b) {
      if (a.value < b.value) return -sign;
      if (a.value > b.value) return sign;
      return a.index - b.index;
    });
    return keys.map(function (key) { return key.row; });
  }
  function sortRows() {
    var fragment = document.createDocumentFragment();
    ordered().forEach(function (row) { fragment.appendChild(row); });
    body.appendChild(fragment);
    heads.forEach(function (head, i) {
      head.setAttribute('aria-sort', i !== state.column ? 'none'
                                     : state.descending ? 'descending' : 'ascending');
    });
  }
  function filterRows() {
    var text = state.text.toLowerCase();
    var count = 0;
    rows.forEach(function (row) {
      var words = row.cells[1].textContent + '\n' + row.cells[2].textContent;
      row.hidden = text !== '' && words.toLowerCase().indexOf(text) < 0;
      if (!row.hidden) count++;
    });
    shown.textContent = String(count);
  }
  function remember() {
    var parts = [];
    if (state.column >= 0) parts.push('sort=' + heads[state.column].getAttribute('data-key'));
    if (state.descending) parts.push('order=descending');
    if (state.text) parts.push('filter=' + encodeURIComponent(state.text));
    try { history.replaceState(null, '', '#' + parts.join('&')); } catch (e) {}
  }
  function recall() {
    location.hash.replace(/^#/, '').split('&').forEach(function (part) {
      var equals = part.indexOf('=');
      var key = equals < 0 ? part : part.slice(0, equals);
      var value = equals < 0 ? '' : part.slice(equals + 1);
      try { value = decodeURIComponent(value); } catch (e) { return; }
      if (key === 'sort') state.column = columnNamed(value);
      else if (key === 'order') state.descending = value === 'descending';
      else if (key === 'filter') state.text = value;
    });
  }
  function sortBy(i) {
    state.descending = state.column === i ? !state.descending : false;
    state.column = i;
    sortRows();
    remember();
  }

  heads.forEach(function (head, i) {
    head.tabIndex = 0;
    head.classList.add('sortable');
    head.addEventListener('click', function () { sortBy(i); });
    head.addEventListener('keydown', function (event) {
      if (event.key !== 'Enter' && event.key !== ' ') return;
      event.preventDefault();
      sortBy(i);
    });
  });
  filter.addEventListener('input', function () {
    state.text = filter.value;
    filterRows();
    remember();
  });
  recall();
  filter.value = state.text;
  filter.hidden = false;
  if (state.column >= 0) sortRows();
  if (state.text) filterRows();
  document.documentElement.setAttribute('data-script', 'ran');
})();
)js";
  return script;
}

std::string ReportScriptSource() {
  // Browsers hash the text between the tags byte for byte, so the digest is taken over the whole
  // string, untrimmed, and written in base64 as the policy's syntax asks.
  const QByteArray digest = QCryptographicHash::hash(QByteArray::fromStdString(ReportScript()),
                                                     QCryptographicHash::Sha256);
  return "'sha256-" + digest.toBase64().toStdString() + "'";
}

}  // namespace velkaro
