// Entry of the interface: the string tables and language first, then the root.
import './shell/styles/app.css';

import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';

import { AppRoot } from './app/AppRoot';
import { initI18n } from './shell/i18n';
import { textParts } from './textParts';

await initI18n(textParts);

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <StrictMode>
      <AppRoot />
    </StrictMode>,
  );
}
