// How a storyboard split node exports its merged picture: the options it keeps
// in its data and their defaults, which a new node and a repaired one start from.
export interface StoryboardExportOptions {
  showFrameIndex: boolean;
  showFrameNote: boolean;
  notePlacement: 'overlay' | 'bottom';
  imageFit: 'cover' | 'contain';
  frameIndexPrefix: string;
  cellGap: number;
  outerPadding: number;
  fontSize: number;
  backgroundColor: string;
  textColor: string;
}

export const defaultStoryboardExportOptions: StoryboardExportOptions = {
  showFrameIndex: false,
  showFrameNote: false,
  notePlacement: 'overlay',
  imageFit: 'cover',
  frameIndexPrefix: 'S',
  cellGap: 8,
  outerPadding: 0,
  fontSize: 4,
  backgroundColor: '#0f1115',
  textColor: '#f8fafc',
};
