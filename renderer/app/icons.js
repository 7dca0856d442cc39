// The program's own icons, added to the shared table. Parts with the class "f" are filled
// faintly by badges and capture buttons.
(() => {
  'use strict';
  Object.assign(window.coreIcons.paths, {
    region: '<path class="f" d="M7 7h10v10H7z" stroke="none"/><path d="M4 8V5.5A1.5 1.5 0 0 1 5.5 4H8M16 4h2.5A1.5 1.5 0 0 1 20 5.5V8M20 16v2.5a1.5 1.5 0 0 1-1.5 1.5H16M8 20H5.5A1.5 1.5 0 0 1 4 18.5V16"/><path d="M7 7h10v10H7z" stroke-dasharray="2 2.5"/>',
    window: '<rect class="f" x="3.5" y="5" width="17" height="4" stroke="none"/><rect x="3.5" y="5" width="17" height="14" rx="2"/><path d="M3.5 9h17"/><path d="M6.5 7h.01M9 7h.01"/>',
    record: '<circle cx="12" cy="12" r="8.5"/><circle class="f" cx="12" cy="12" r="4" fill="currentColor" stroke="none"/>',
    stop: '<rect x="6.5" y="6.5" width="11" height="11" rx="2" fill="currentColor" stroke="none"/>',
    timer: '<circle cx="12" cy="13.5" r="7"/><path d="M12 10v3.5l2 1.5M10 3.5h4M12 3.5v3"/>',
    camera: '<path class="f" d="M4 8.5A1.5 1.5 0 0 1 5.5 7h2.5l1.5-2.5h5L16 7h2.5A1.5 1.5 0 0 1 20 8.5v9a1.5 1.5 0 0 1-1.5 1.5h-13A1.5 1.5 0 0 1 4 17.5z" stroke="none"/><path d="M4 8.5A1.5 1.5 0 0 1 5.5 7h2.5l1.5-2.5h5L16 7h2.5A1.5 1.5 0 0 1 20 8.5v9a1.5 1.5 0 0 1-1.5 1.5h-13A1.5 1.5 0 0 1 4 17.5z"/><circle cx="12" cy="12.5" r="3.5"/>',
    cursor: '<path d="M5 3.5 19 11l-6.5 1.5L9.5 19z"/>',
    click: '<path d="M9 9l11 4.5-4.5 1.5-1.5 4.5z"/><path d="M5.5 3.5l1.2 2.3M3 8.5l2.4.7M11 3.5l-.8 2.4"/>',
    speaker: '<path d="M4 9.5h3.5L12 5.5v13l-4.5-4H4z"/><path d="M15.5 9a4 4 0 0 1 0 6M18 6.5a7.5 7.5 0 0 1 0 11"/>',
    mic: '<rect x="9" y="3.5" width="6" height="11" rx="3"/><path d="M5.5 11.5a6.5 6.5 0 0 0 13 0M12 18v3"/>',
    arrow: '<path d="M5 19 19 5"/><path d="M10 5h9v9"/>',
    rect: '<rect x="4" y="6" width="16" height="12" rx="1.5"/>',
    pen: '<path d="M4 20c3-1 4.5-3 6-6l7-7a2 2 0 0 0-3-3l-7 7c-3 1.5-5 3-6 6z" transform="translate(1 0)"/>',
    text: '<path d="M5 6.5V4.5h14v2M12 4.5v15M9 19.5h6"/>',
    number: '<circle cx="12" cy="12" r="8.5"/><path d="M10.5 9 12.5 7.5V16.5M10.5 16.5h4"/>',
    marker: '<path class="f" d="M4 19.5h16v1H4z" stroke="none"/><path d="m14.5 4.5 5 5-7.5 7.5H7v-5z"/><path d="M4 20.5h16"/>',
    mask: '<rect x="4" y="4" width="16" height="16" rx="2"/><path d="M4 9.5h16M4 14.5h16M9.5 4v16M14.5 4v16"/>',
    undo: '<path d="M9 14 4 9l5-5"/><path d="M4 9h10a6 6 0 0 1 0 12h-3"/>',
    redo: '<path d="m15 14 5-5-5-5"/><path d="M20 9H10a6 6 0 0 0 0 12h3"/>',
    save: '<path d="M5 4h11l3 3v13H5z"/><path d="M8 4v5h7V4M8 20v-6h8v6"/>',
    done: '<circle cx="12" cy="12" r="8.5"/><path d="m8 12.5 3 3 5-6"/>',
  });
})();
