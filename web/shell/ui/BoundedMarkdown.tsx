// The page's one Markdown renderer: GitHub-flavoured Markdown (raw HTML shown
// as text) of outside text, bounded first (markdownBounds) so that no text can
// overflow the stack or hold the page for long. It stays out of the kit's
// index: the renderer is large, and the views that draw Markdown load it when
// they are first shown.
import { useMemo } from 'react';
import Markdown, { type Components, type Options, type UrlTransform } from 'react-markdown';
import remarkGfm from 'remark-gfm';

import { boundMarkdown, restorePlainRuns } from './markdownBounds';

export interface BoundedMarkdownProps {
  text: string;
  components: Components;
  urlTransform: UrlTransform;
}

export function BoundedMarkdown({ text, components, urlTransform }: BoundedMarkdownProps) {
  const { markdown, plainRuns } = useMemo(() => boundMarkdown(text), [text]);
  const plugins = useMemo((): NonNullable<Options['remarkPlugins']> => [remarkGfm, [restorePlainRuns, plainRuns]], [plainRuns]);
  return (
    <Markdown remarkPlugins={plugins} components={components} urlTransform={urlTransform}>
      {markdown}
    </Markdown>
  );
}
