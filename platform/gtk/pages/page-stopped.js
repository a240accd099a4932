// The page that stopped is named by this page's "address" parameter; only a
// web address is gone back to, never a script.
(() => {
  const button = document.getElementById('try-again');
  let target = null;
  try {
    const stopped = new URL(new URLSearchParams(location.search).get('address') || '');
    if (stopped.protocol === 'http:' || stopped.protocol === 'https:') target = stopped.href;
  } catch (error) {
    target = null;
  }
  if (!target) {
    button.disabled = true;
    return;
  }
  button.addEventListener('click', () => location.replace(target));
})();
