// What the tests read of how the page is laid out, in any browser puppeteer drives.

// The labels of `selector`'s controls that run out of their control (they wrap or are cut).
export const overflowingLabels = (page, selector) => page.evaluate((selector) => {
  const out = [];
  for (const el of document.querySelectorAll(`${selector} .dialog button, ${selector} .dialog div`)) {
    if (el.hidden || el.classList.contains('picture')) continue;
    if (el.scrollWidth > el.clientWidth || el.scrollHeight > el.clientHeight) out.push(el.textContent);
  }
  return out;
}, selector);

// The distinct left edges, in whole pixels, of the values in the open version report's rows
// (the text after each row's tabs).
export const reportColumns = (page) => page.evaluate(() => {
  const node = document.querySelector('#wqj5-box .text').firstChild;
  const lefts = new Set();
  let at = 0;
  for (const line of node.textContent.split('\n')) {
    const tabs = line.lastIndexOf('\t');
    if (tabs >= 0) {
      const range = document.createRange();
      range.setStart(node, at + tabs + 1);
      range.setEnd(node, at + tabs + 2);
      lefts.add(Math.round(range.getBoundingClientRect().left));
    }
    at += line.length + 1;
  }
  return [lefts.size];
});

