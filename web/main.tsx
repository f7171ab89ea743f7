import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';

import { invoke } from './shell/host/bridge';

function App() {
  return <main style={{ fontFamily: 'system-ui, sans-serif', padding: 24 }}>Vellumora Vurevo</main>;
}

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}

// Tell the host the page has drawn itself; retry until it answers.
function reportReady(attempt = 1): void {
  invoke('frontend_ready').catch(() => {
    window.setTimeout(() => reportReady(attempt + 1), Math.min(500, 80 * attempt));
  });
}
requestAnimationFrame(() => reportReady());
