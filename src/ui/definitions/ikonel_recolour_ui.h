/* Builder definition of the Recolour window. */
#ifndef IKONEL_UI_IKONEL_RECOLOUR_UI_H
#define IKONEL_UI_IKONEL_RECOLOUR_UI_H

/* Describes a dialog for choosing a new colour and how widely to apply it, with room for a
   preview. From top to bottom it holds a section of colour swatches, an entry beside a colour
   button, two exclusive modes and a framed table. The swatch row and the preview table are empty
   containers that code has to fill, and no signals are declared, so linking the inputs to the
   preview is left to code as well. The result comes back as the dialog's response, after which the
   colour and the mode can be read from the widgets. */
inline constexpr const char ikonel_recolour_ui[] = R"UI(<?xml version="1.0"?>
<interface>
  <requires lib="gtk+" version="2.16"/>
  <object class="GtkDialog" id="recolourdialog">
    <property name="border_width">5</property>
    <property name="title" translatable="yes">Recolour</property>
    <property name="resizable">False</property>
    <property name="type_hint">dialog</property>
    <property name="has_separator">False</property>
    <child internal-child="vbox">
      <object class="GtkVBox" id="recolour-vbox">
        <property name="visible">True</property>
        <property name="spacing">8</property>
        <child>
          <object class="GtkVBox" id="recolourvariants">
            <property name="spacing">4</property>
            <child>
              <object class="GtkLabel" id="recolourvariantslabel">
                <property name="visible">True</property>
                <property name="xalign">0</property>
                <property name="label" translatable="yes">Colours the theme has these icons in:</property>
              </object>
              <packing>
                <property name="expand">False</property>
                <property name="position">0</property>
              </packing>
            </child>
            <child>
              <object class="GtkHBox" id="recolourswatches">
                <property name="visible">True</property>
                <property name="spacing">2</property>
              </object>
              <packing>
                <property name="expand">False</property>
                <property name="position">1</property>
              </packing>
            </child>
            <child>
              <object class="GtkHSeparator" id="recolourseparator">
                <property name="visible">True</property>
              </object>
              <packing>
                <property name="expand">False</property>
                <property name="padding">2</property>
                <property name="position">2</property>
              </packing>
            </child>
          </object>
          <packing>
            <property name="expand">False</property>
            <property name="position">0</property>
          </packing>
        </child>
        <child>
          <object class="GtkHBox" id="recolourcolourbox">
            <property name="visible">True</property>
            <property name="spacing">6</property>
            <child>
              <object class="GtkLabel" id="recolourcolourlabel">
                <property name="visible">True</property>
                <property name="label" translatable="yes">New _colour:</property>
                <property name="use_underline">True</property>
                <property name="mnemonic_widget">recolourentry</property>
              </object>
              <packing>
                <property name="expand">False</property>
                <property name="position">0</property>
              </packing>
            </child>
            <child>
              <object class="GtkEntry" id="recolourentry">
                <property name="visible">True</property>
                <property name="can_focus">True</property>
                <property name="width_chars">10</property>
                <property name="tooltip_text" translatable="yes">A colour as #rrggbb, #rgb or a colour name</property>
              </object>
              <packing>
                <property name="expand">False</property>
                <property name="position">1</property>
              </packing>
            </child>
            <child>
              <object class="GtkColorButton" id="recolourbutton">
                <property name="visible">True</property>
                <property name="can_focus">True</property>
                <property name="title" translatable="yes">Pick the New Colour</property>
              </object>
              <packing>
                <property name="expand">False</property>
                <property name="position">2</property>
              </packing>
            </child>
          </object>
          <packing>
            <property name="expand">False</property>
            <property name="position">1</property>
          </packing>
        </child>
        <child>
          <object class="GtkHBox" id="recolourmodebox">
            <property name="visible">True</property>
            <property name="spacing">12</property>
            <child>
              <object class="GtkRadioButton" id="recolourmain">
                <property name="label" translatable="yes">_Main colour</property>
                <property name="visible">True</property>
                <property name="can_focus">True</property>
                <property name="use_underline">True</property>
                <property name="draw_indicator">True</property>
                <property name="active">True</property>
                <property name="tooltip_text" translatable="yes">Only each icon's own main colour, with its lighter and darker shades</property>
              </object>
              <packing>
                <property name="expand">False</property>
                <property name="position">0</property>
              </packing>
            </child>
            <child>
              <object class="GtkRadioButton" id="recolourwhole">
                <property name="label" translatable="yes">_Whole icon</property>
                <property name="visible">True</property>
                <property name="can_focus">True</property>
                <property name="use_underline">True</property>
                <property name="draw_indicator">True</property>
                <property name="group">recolourmain</property>
                <property name="tooltip_text" translatable="yes">Every colour of the icons; greys stay grey</property>
              </object>
              <packing>
                <property name="expand">False</property>
                <property name="position">1</property>
              </packing>
            </child>
          </object>
          <packing>
            <property name="expand">False</property>
            <property name="position">2</property>
          </packing>
        </child>
        <child>
          <object class="GtkFrame" id="recolourpreviewframe">
            <property name="visible">True</property>
            <property name="label" translatable="yes">Preview</property>
            <property name="shadow_type">etched-in</property>
            <child>
              <object class="GtkTable" id="recolourpreview">
                <property name="visible">True</property>
                <property name="border_width">6</property>
                <property name="row_spacing">6</property>
                <property name="column_spacing">6</property>
              </object>
            </child>
          </object>
          <packing>
            <property name="expand">False</property>
            <property name="position">3</property>
          </packing>
        </child>
        <child internal-child="action_area">
          <object class="GtkHButtonBox" id="recolour-action_area">
            <property name="visible">True</property>
            <property name="layout_style">end</property>
            <child>
              <object class="GtkButton" id="recolourcancel">
                <property name="label">gtk-cancel</property>
                <property name="visible">True</property>
                <property name="can_focus">True</property>
                <property name="use_stock">True</property>
              </object>
              <packing>
                <property name="expand">False</property>
                <property name="fill">False</property>
                <property name="position">0</property>
              </packing>
            </child>
            <child>
              <object class="GtkButton" id="recolourok">
                <property name="label" translatable="yes">_Recolour</property>
                <property name="visible">True</property>
                <property name="can_focus">True</property>
                <property name="can_default">True</property>
                <property name="has_default">True</property>
                <property name="use_underline">True</property>
              </object>
              <packing>
                <property name="expand">False</property>
                <property name="fill">False</property>
                <property name="position">1</property>
              </packing>
            </child>
          </object>
          <packing>
            <property name="expand">False</property>
            <property name="pack_type">end</property>
            <property name="position">0</property>
          </packing>
        </child>
      </object>
    </child>
    <action-widgets>
      <action-widget response="-6">recolourcancel</action-widget>
      <action-widget response="1">recolourok</action-widget>
    </action-widgets>
  </object>
</interface>
)UI";

#endif
