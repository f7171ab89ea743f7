// A note's Markdown (GitHub tables included, raw HTML shown as text); links open
// through the host only when they are of a kind it may open.
import Markdown, { type Components } from 'react-markdown';
import remarkGfm from 'remark-gfm';

import { openUrl } from '../../shell/host';
import { isOpenableLink } from './safeLinks';

const markdownComponents: Components = {
  a: ({ href, children }) => (
    <a
      href={href}
      onClick={(event) => {
        event.preventDefault();
        event.stopPropagation();
        if (isOpenableLink(href)) void openUrl(href);
      }}
    >
      {children}
    </a>
  ),
};

export default function NoteMarkdown({ markdown }: { markdown: string }) {
  return (
    <Markdown remarkPlugins={[remarkGfm]} components={markdownComponents}>
      {markdown}
    </Markdown>
  );
}
